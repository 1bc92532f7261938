// The spell checker's dictionaries are loaded when the user first edits, not at start. Setting the languages
// makes the engine read and parse every dictionary on the UI thread (about 55 ms and 5 MiB of heap for English
// alone), and a window that is only looked at, or sits in the tray all day, never needs them. A script in the
// host's own world watches for the user's first press or key in a text field; pages cannot reach that world, and
// all a message on its channel could do is turn spelling on a little earlier. A word is checked when it is
// finished, so the checker is ready for the first one.
#include "framework/dev/dev_switches.h"
#include "framework/gtk/webview/wkg_context_menu.h"
#include "framework/gtk/window/gtk_ui_trace.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kChannel = "nimboEditing";

// The user's own press or key on editable content is the sign: a field focused by the page itself (autofocus)
// is not, as a page that only shows a field is no reason to load a dictionary. Capturing on the window sees every
// element of the document; the first element of an event's path is the one pressed, also inside an open shadow
// tree. A closed shadow tree hides its elements from the path, so the first input event (only editable content
// gets them) counts too. Once told, the script stops listening.
constexpr const char* kEditWatcher = R"JS((function () {
  var fixed = /^(button|checkbox|color|file|hidden|image|radio|range|reset|submit)$/i;
  var kinds = ["mousedown", "keydown", "beforeinput"];
  function editable(node) {
    if (!node || node.nodeType !== 1) return false;
    if (node.isContentEditable || node.localName === "textarea") return true;
    return node.localName === "input" && !fixed.test(node.type || "");
  }
  function seen(event) {
    if (!event.isTrusted) return;
    var path = event.composedPath ? event.composedPath() : [];
    var target = path.length ? path[0] : event.target;
    if (event.type !== "beforeinput" && !editable(target) && document.designMode !== "on") return;
    kinds.forEach(function (kind) { removeEventListener(kind, seen, true); });
    window.webkit.messageHandlers.nimboEditing.postMessage("");
  }
  kinds.forEach(function (kind) { addEventListener(kind, seen, true); });
})();)JS";

struct Watch {
    WebKitWebContext* context;   // owned
    WebKitUserScript* watcher;   // owned; taken out of the manager once spelling is on
    bool done = false;
};

void free_watch(gpointer data, GClosure*) {
    auto* watch = static_cast<Watch*>(data);
    g_object_unref(watch->context);
    webkit_user_script_unref(watch->watcher);
    delete watch;
}

void on_first_edit(WebKitUserContentManager* scripts, WebKitJavascriptResult*, gpointer data) {
    guarded("[webview] spell checking", [&] {
        auto* watch = static_cast<Watch*>(data);
        if (watch->done) return;
        watch->done = true;
        // Pages loaded from now on need no watcher; the context's checker serves every view.
        webkit_user_content_manager_remove_script(scripts, watch->watcher);
        if (webkit_web_context_get_spell_checking_enabled(watch->context)) return;
        enable_spell_checking(watch->context);
        dev::startup_mark("spell checking on");
        ui_trace("spell checking on");
    });
}

}  // namespace

void load_spelling_on_first_edit(WebKitWebContext* context, WebKitUserContentManager* scripts) {
    if (webkit_web_context_get_spell_checking_enabled(context)) return;
    // Without the watcher (a measurement's switch) spelling stays off, as it does until the first edit.
    if (dev::script_left_out("spelling_watch", true)) return;
    auto* watch = new Watch{WEBKIT_WEB_CONTEXT(g_object_ref(context)),
                            webkit_user_script_new_for_world(kEditWatcher, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                             host_script_world, nullptr, nullptr)};
    webkit_user_content_manager_add_script(scripts, watch->watcher);
    if (dev::message_handlers_left_out()) {
        free_watch(watch, nullptr);
        return;
    }
    g_signal_connect_data(scripts, (std::string("script-message-received::") + kChannel).c_str(),
                          G_CALLBACK(on_first_edit), watch, free_watch, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_in_world(scripts, kChannel, host_script_world);
}

}  // namespace fw::gtk
