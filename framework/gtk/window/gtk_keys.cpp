// The window's shortcut keys: taken before the page sees them; every other key goes on to the page untouched.
#include "framework/desktop/shortcuts.h"
#include "framework/gtk/window/gtk_find_bar.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Lowercasing first makes the letter cases see one form: with Shift or Caps Lock on, GDK_KEY_R
// arrives and still matches GDK_KEY_r. Key::other is also what tells pressed_key to try the first
// layout.
Key key_of(guint keyval) {
    switch (gdk_keyval_to_lower(keyval)) {
        case GDK_KEY_r:
            return Key::r;
        case GDK_KEY_f:
            return Key::f;
        case GDK_KEY_w:
            return Key::w;
        case GDK_KEY_q:
            return Key::q;
        case GDK_KEY_0:
        case GDK_KEY_KP_0:
            return Key::zero;
        case GDK_KEY_plus:
        case GDK_KEY_KP_Add:
            return Key::plus;
        case GDK_KEY_equal:
            return Key::equal;
        case GDK_KEY_minus:
        case GDK_KEY_KP_Subtract:
            return Key::minus;
        case GDK_KEY_F3:
            return Key::f3;
        case GDK_KEY_F5:
            return Key::f5;
        default:
            return Key::other;
    }
}

// The key as the first layout names it: with a Cyrillic or Greek layout active, Ctrl+R is still the key
// that reads R in the Latin one, as desktop programs usually treat it.
Key pressed_key(GdkEventKey* event) {
    Key key = key_of(event->keyval);
    // A key recognised in the active layout wins over the first one. Group 0 is the first layout
    // itself, so translating again could add nothing.
    if (key != Key::other || event->group == 0) return key;
    guint latin = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    // The hardware key is translated with group 0 in place of event->group, while the state still
    // applies Shift. If that fails, the result stays Key::other.
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(event->state), 0, &latin,
                                            nullptr, nullptr, nullptr))
        return key_of(latin);
    return key;
}

// Only these four flags are kept, so Caps Lock or Num Lock in the state cannot stop a shortcut
// from matching.
Modifiers modifiers_of(guint state) {
    return Modifiers{
        .ctrl = (state & GDK_CONTROL_MASK) != 0,
        .shift = (state & GDK_SHIFT_MASK) != 0,
        .alt = (state & GDK_MOD1_MASK) != 0,
        .super = (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0,
    };
}

// TRUE ends the handling of the key, FALSE lets it travel on to the page. A find shortcut without
// a find bar therefore reaches the page.
gboolean handle_key(GtkWebWindow& window, GdkEventKey* event) {
    auto shortcut = shortcut_for(pressed_key(event), modifiers_of(event->state));
    if (!shortcut) return FALSE;
    FindBar* bar = window.find_bar();
    switch (*shortcut) {
        case Shortcut::find:
            if (bar) open_find_bar(*bar);
            return bar != nullptr;
        case Shortcut::find_next:
            if (bar) find_next(*bar);
            return bar != nullptr;
        case Shortcut::find_previous:
            if (bar) find_previous(*bar);
            return bar != nullptr;
        default:
            break;
    }
    const auto& handler = window.handlers().on_shortcut;
    if (!handler) return FALSE;
    handler(window, *shortcut);
    return TRUE;
}

// The shared pointer from live_window keeps the window object alive while a shortcut handler runs,
// even if that handler destroys the window.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer token) {
    return guarded(
        "[gtk] shortcut key",
        [&]() -> gboolean {
            auto window = live_window(token);
            return window ? handle_key(*window, event) : FALSE;
        },
        FALSE);
}

}  // namespace

void attach_shortcut_keys(const std::shared_ptr<GtkWebWindow>& window) {
    connect_with_token(window->gtk_window(), "key-press-event", G_CALLBACK(on_key_press), window);
}

}  // namespace fw::gtk
