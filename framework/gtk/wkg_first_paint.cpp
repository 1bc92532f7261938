// The loading page's first paint. A navigation that swaps the engine's web process (our own scheme to the
// service's https) stops the old page from being drawn, so a window that moves on at the loading page's load end,
// which on a busy machine comes before its first frame, stays blank until the service answers. The page tells
// the host, from the host's own script world, once its first frame has been drawn: a second animation frame
// runs only after the first one was painted.
#include "framework/dev_switches.h"
#include "framework/gtk/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kChannel = "nimboFirstPaint";

constexpr const char* kPaintWatcher = R"JS((function () {
  if (location.protocol !== "app:") return;
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { window.webkit.messageHandlers.nimboFirstPaint.postMessage(""); });
  });
})();)JS";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer token) {
    guarded("[webview] first paint", [&] {
        if (auto window = live_window(token)) window->first_load_painted();
    });
}

}  // namespace

void attach_first_paint(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts) {
    // Without the watcher the wait ends at the loading page's load end plus the wait's own time limit.
    if (dev::script_left_out("first_paint", true)) return;
    WebKitUserScript* script = webkit_user_script_new_for_world(kPaintWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                host_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    if (dev::message_handlers_left_out()) return;
    connect_with_token(scripts, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(on_painted),
                       window);
    webkit_user_content_manager_register_script_message_handler_in_world(scripts, kChannel, host_script_world);
}

}  // namespace fw::gtk
