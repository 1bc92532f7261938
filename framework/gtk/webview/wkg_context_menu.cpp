// The page's context menu without the developer's items, and the engine's spell checking.
#include "framework/gtk/webview/wkg_context_menu.h"

#include <string_view>

#include "framework/desktop/context_menu.h"
#include "framework/desktop/spelling.h"
#include "framework/gtk/window/gtk_ui_trace.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// What an engine item does, for the window's menu rule; the rest is editing, spelling, link, image or media.
MenuAction menu_action_of(WebKitContextMenuAction action) {
    // Opening a link in a new window is not singled out: it falls to `other`, unlike opening a
    // frame in one.
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return MenuAction::navigation;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return MenuAction::reload;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return MenuAction::inspect;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return MenuAction::open_in_new_window;
        default:
            return MenuAction::other;
    }
}

}  // namespace

// Only translates the engine's action; the decision is the shared rule's. Back, forward and stop
// all reach it as `navigation`, copy as `other`.
bool keep_context_menu_action(WebKitContextMenuAction action, bool developer_tools) {
    return keep_menu_action(menu_action_of(action), developer_tools);
}

namespace {

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item); }

}  // namespace

// Edits the menu in place in three passes: unwanted items, then leading and doubled separators,
// then a trailing one. Without developer tools, "back, separator, copy, separator, inspect"
// becomes "separator, copy, separator", then "copy, separator", then "copy".
bool tidy_context_menu(WebKitContextMenu* menu, bool developer_tools) {
    // Removing shifts the later items down: walk with an index that only moves past kept items.
    guint i = 0;
    while (i < webkit_context_menu_get_n_items(menu)) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        // Separators are passed over here, since which of them are superfluous is known only once
        // the unwanted items are gone.
        if (!is_separator(item) &&
            !keep_context_menu_action(webkit_context_menu_item_get_stock_action(item), developer_tools))
            webkit_context_menu_remove(menu, item);
        else
            ++i;
    }
    // Separators only between two groups.
    i = 0;
    bool previous_separator = true;  // a separator at the start has nothing before it
    while (i < webkit_context_menu_get_n_items(menu)) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        bool separator = is_separator(item);
        // Neither the index nor the flag changes on a removal, so a run of three separators
        // shrinks to one, or to none at the start of the menu.
        if (separator && previous_separator) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        previous_separator = separator;
        ++i;
    }
    // The count is unsigned, so the check for an empty menu must come before n - 1. One removal is
    // enough, as the pass above left no two separators side by side.
    if (guint n = webkit_context_menu_get_n_items(menu); n > 0) {
        WebKitContextMenuItem* last = webkit_context_menu_get_item_at_position(menu, n - 1);
        if (is_separator(last)) webkit_context_menu_remove(menu, last);
    }
    // A menu of separators alone has been emptied by now, so a count above zero means at least one
    // real item.
    return webkit_context_menu_get_n_items(menu) > 0;
}

namespace {

// The views point at string literals, so they stay valid after the return. An action not listed
// here shows up as "other".
std::string_view action_name(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
            return "open-link";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            return "open-link-in-new-window";
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
            return "download-link";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
            return "copy-link";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return "back";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return "forward";
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return "stop";
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return "reload";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            return "copy";
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            return "cut";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            return "paste";
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            return "paste-as-plain-text";
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            return "delete";
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return "select-all";
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
            return "input-methods";
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
            return "unicode";
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
            return "insert-emoji";
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
            return "spelling-guess";
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            return "no-guesses";
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
            return "ignore-spelling";
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return "learn-spelling";
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return "inspect-element";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            return "open-frame-in-new-window";
        default:
            return "other";
    }
}

}  // namespace

// Reads the menu without changing it and keeps its order. The list belongs to the menu, so it is
// not freed here.
std::vector<std::string> context_menu_names(WebKitContextMenu* menu) {
    std::vector<std::string> names;
    for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
        if (is_separator(item)) {
            names.emplace_back("separator");
            continue;
        }
        auto action = webkit_context_menu_item_get_stock_action(item);
        std::string name(action_name(action));
        if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
            // The guess is the item's label: the word the engine proposes.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GtkAction* gtk_action = webkit_context_menu_item_get_action(item);
            // Without an action or a label the name stays plain "spelling-guess"; with the label
            // "hello" it becomes "spelling-guess:hello".
            const char* label = gtk_action ? gtk_action_get_label(gtk_action) : nullptr;
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (label) name += std::string(":") + label;
        }
        names.push_back(std::move(name));
    }
    return names;
}

namespace {

// `data` is the developer tools flag packed into the pointer itself, so there is nothing to
// dereference or free.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    return guarded(
        "[webview] context menu",
        [&]() -> gboolean {
            bool shown = tidy_context_menu(menu, GPOINTER_TO_INT(data) != 0);
            // The names are gathered only when tracing is on, and after tidying, so the trace
            // lists what the user gets to see.
            if (ui_trace_enabled()) {
                std::string line = "context menu:";
                for (const auto& name : context_menu_names(menu)) line += " " + name;
                ui_trace(shown ? line : "context menu: (none shown)");
            }
            return shown ? FALSE : TRUE;  // TRUE: no menu at all rather than an empty one
        },
        TRUE);  // a menu that could not be tidied is not shown
}

}  // namespace

void attach_context_menu(WebKitWebView* view, bool developer_tools) {
    // The setting is only ever turned on: with `developer_tools` false it is left as it was. The
    // engine offers its inspector item only when this setting is on.
    if (developer_tools) webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    // The flag is fixed when the handler is connected. Calling this again for the same view would
    // add a second handler, not replace the first.
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), GINT_TO_POINTER(developer_tools ? 1 : 0));
}

// Sets the languages for the whole context, so every view that uses it shares them.
void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> names;
    // GLib lists the locale's names by preference and with their shorter variants: de_DE.UTF-8
    // also gives de_DE and de, and the list ends with "C". The array is GLib's own and is not
    // freed.
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    auto languages = spelling_languages(names);
    std::vector<const gchar*> list;
    // These pointers borrow from the strings in `languages`, which must stay unchanged and alive
    // until the engine has been given the list.
    for (const auto& language : languages) list.push_back(language.c_str());
    // The engine takes a null-terminated array; with no languages at all it holds just this
    // terminator.
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace fw::gtk
