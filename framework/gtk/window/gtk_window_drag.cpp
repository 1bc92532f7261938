// Moving the window by the title bar its page draws. The engine ignores the CSS drag-region property, so the
// backend does what a system title bar would: a primary press on the bar's drag filler starts the window
// manager's move at once, a double click toggles maximised, a secondary press opens the window menu.
//
// Where the filler is comes from a script of our own that runs in a script world of its own: the service's
// pages cannot see that world or post to its message handler, so they gain no way to call the host. The script
// reports only whether the element under the pointer is the filler; the press itself is decided here from that
// report, before the page sees it, so the move starts with the press. An element the page draws over the bar is
// what the pointer is over, so ordinary clicks on it reach the page.
#include <cmath>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// The host's own script world, shared with its other scripts; the channel is this file's alone.
constexpr const char* kWorld = host_script_world;
constexpr const char* kChannel = "nimboWindowDrag";
// The height of the bar the page draws, in page pixels.
constexpr double kBarHeight = 28;

// Runs in our world only, top frame only. Listeners on the window in the capture phase, added before any page
// script runs, see every pointer event first. The filler is the bar root's first child with its class.
constexpr const char* kHoverScript = R"JS((function () {
  var over = null;
  function isFiller(target) {
    if (!target || target.nodeType !== 1 || !target.classList.contains("nimbo-win-chrome-drag")) return false;
    var bar = target.parentElement;
    return !!bar && bar.id === "nimbo-win-chrome" && bar.firstElementChild === target;
  }
  function tell(what) {
    try { window.webkit.messageHandlers.nimboWindowDrag.postMessage(what); } catch (e) {}
  }
  function track(event) {
    if (!event.isTrusted) return;  // the page's own synthetic events say nothing of the pointer
    var now = isFiller(event.target);
    if (now !== over) { over = now; tell(now ? "over" : "off"); }
  }
  ["pointerover", "pointermove"].forEach(function (name) { window.addEventListener(name, track, true); });
  window.addEventListener("pointerdown", function (event) {
    track(event);
    if (event.isTrusted && over && (event.button === 0 || event.button === 2)) tell("press");
  }, true);
})();)JS";

double bar_height(WebKitWebView* view) { return kBarHeight * webkit_web_view_get_zoom_level(view); }

bool on_bar(WebKitWebView* view, const GdkEventButton* event) { return event->y >= 0 && event->y < bar_height(view); }

void toggle_maximised(GtkWindow* window) {
    if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    else
        gtk_window_maximize(window);
}

// A second press close in time and place to the last one that started a move is a double click.
bool is_second_click(GtkWidget* widget, const DragState& drag, const GdkEventButton* event) {
    if (!drag.last_press_valid) return false;
    int time_ms = 400, distance = 5;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &time_ms, "gtk-double-click-distance",
                 &distance, nullptr);
    guint32 elapsed = event->time - drag.last_press_time;
    return elapsed <= guint32(time_ms) && std::fabs(event->x_root - drag.last_press_x) <= distance &&
           std::fabs(event->y_root - drag.last_press_y) <= distance;
}

void begin_move(GtkWebWindow& window, const GdkEventButton* event) {
    gtk_window_begin_move_drag(window.gtk_window(), int(event->button), int(event->x_root), int(event->y_root),
                               event->time);
}

// The window manager's window menu at the press, where the window manager has one.
gboolean show_window_menu(GtkWebWindow& window, GdkEventButton* press) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
    return gdk_window && gdk_window_show_window_menu(gdk_window, reinterpret_cast<GdkEvent*>(press));
}

// Decided before the engine sees the press (handlers connected here run before the view's own).
gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer token) {
    return guarded(
        "[gtk] title bar press",
        [&]() -> gboolean {
            auto window = live_window(token);
            if (!window) return FALSE;
            auto& drag = window->drag();
            if (drag.unclaimed_press) gdk_event_free(std::exchange(drag.unclaimed_press, nullptr));
            if (!drag.over_filler || !on_bar(window->web_view(), event)) {
                // The pointer's arrival on the filler may be reported a moment after a very quick press.
                if (event->type == GDK_BUTTON_PRESS &&
                    (event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_SECONDARY) &&
                    on_bar(window->web_view(), event))
                    drag.unclaimed_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
                return FALSE;
            }
            // The toolkit's own double and triple press events follow the plain presses handled below.
            if (event->type != GDK_BUTTON_PRESS) return TRUE;
            if (event->button == GDK_BUTTON_SECONDARY) return show_window_menu(*window, event);
            if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
            if (is_second_click(widget, drag, event)) {
                drag.last_press_valid = false;
                toggle_maximised(window->gtk_window());
                return TRUE;
            }
            drag.last_press_valid = true;
            drag.last_press_time = event->time;
            drag.last_press_x = event->x_root;
            drag.last_press_y = event->y_root;
            begin_move(*window, event);
            return TRUE;
        },
        FALSE);
}

// A primary press unclaimed at its release can no longer start a move. A secondary one still opens the window
// menu when the filler's report comes after a quick click (a menu stays open after the release anyway).
gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer token) {
    guarded("[gtk] title bar release", [&] {
        auto window = live_window(token);
        if (window && window->drag().unclaimed_press && event->button == GDK_BUTTON_PRIMARY)
            gdk_event_free(std::exchange(window->drag().unclaimed_press, nullptr));
    });
    return FALSE;
}

// A press the page saw first on the filler: a secondary one opens the window menu; a primary one starts the move
// late, but only while the button is still down (a move started after the release would follow the pointer
// until the next click).
void claim_press(GtkWebWindow& window) {
    auto& drag = window.drag();
    GdkEvent* press = std::exchange(drag.unclaimed_press, nullptr);
    if (!press) return;
    if (press->button.button == GDK_BUTTON_SECONDARY) {
        show_window_menu(window, &press->button);
        gdk_event_free(press);
        return;
    }
    GdkDevice* pointer = gdk_event_get_device(press);
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.web_view()));
    GdkModifierType mask{};
    if (pointer && gdk_window) gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    if (mask & GDK_BUTTON1_MASK) {
        drag.last_press_valid = true;
        drag.last_press_time = press->button.time;
        drag.last_press_x = press->button.x_root;
        drag.last_press_y = press->button.y_root;
        begin_move(window, &press->button);
    }
    gdk_event_free(press);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[gtk] title bar message", [&] {
        auto window = live_window(token);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!window || !value || !jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string what = text ? text : "";
        g_free(text);
        if (what == "over")
            window->drag().over_filler = true;
        else if (what == "off")
            window->drag().over_filler = false;
        else if (what == "press")
            claim_press(*window);
    });
}

// A new document has no bar until the page scripts draw it again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer token) {
    guarded("[gtk] title bar load", [&] {
        auto window = live_window(token);
        if (window && event == WEBKIT_LOAD_COMMITTED) window->drag().over_filler = false;
    });
}

}  // namespace

void attach_window_drag(const std::shared_ptr<GtkWebWindow>& window) {
    WebKitWebView* view = window->web_view();
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
    if (dev::script_left_out("window_drag", true)) return;
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kHoverScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    if (dev::message_handlers_left_out()) return;
    connect_with_token(scripts, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(on_message),
                       window);
    webkit_user_content_manager_register_script_message_handler_in_world(scripts, kChannel, kWorld);

    attach_window_drag_presses(window, view);
}

void attach_window_drag_presses(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* view) {
    if (dev::script_left_out("window_drag", true) || dev::message_handlers_left_out()) return;
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    connect_with_token(view, "button-press-event", G_CALLBACK(on_press), window);
    connect_with_token(view, "button-release-event", G_CALLBACK(on_release), window);
    connect_with_token(view, "load-changed", G_CALLBACK(on_load_changed), window);
}

}  // namespace fw::gtk
