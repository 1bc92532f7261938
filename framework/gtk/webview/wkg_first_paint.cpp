// The loading page's first paint, and the hold the page puts on a navigation asked for meanwhile
// (framework/web/first_load_gate.h), fed by the window's load, paint and web-process events. A navigation that swaps
// the engine's web process (our own scheme to the service's https) stops the old page from being drawn, so a window
// that moves on at the loading page's load end, which on a busy machine comes before its first frame, stays blank until
// the service answers. The page tells the host, from the host's own script world, once its first frame has been drawn:
// a second animation frame runs only after the first one was painted.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_window.h"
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

void GtkWebWindow::first_load_finished() {
    if (!first_load_.waiting || first_load_.load_ended) return;
    dev::startup_mark("first page loaded");
    // Only the own pages report their paint, and a hidden window's page is not drawn at all.
    bool paint_expected = window_ && gtk_widget_get_visible(window_) && on_local_content();
    first_load_step(first_load_ended(first_load_, paint_expected, FirstLoadClock::now()));
}

void GtkWebWindow::first_load_painted() {
    dev::startup_mark("first page painted");
    first_load_step(fw::first_load_painted(first_load_));
}

bool GtkWebWindow::first_load_given_up() { return first_load_step(first_load_process_ended(first_load_)); }

bool GtkWebWindow::first_load_step(std::optional<std::string> go) {
    if (first_load_timer_) g_source_remove(std::exchange(first_load_timer_, 0));
    if (auto deadline = first_load_deadline(first_load_)) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - FirstLoadClock::now());
        first_load_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::max<std::int64_t>(wait.count(), 0)),
                                               on_first_load_timer, new WindowToken(shared_from_this()),
                                               [](gpointer data) { delete static_cast<WindowToken*>(data); });
    }
    if (!go) return false;
    load_now(*go);
    dev::startup_mark("service requested");
    return true;
}

gboolean GtkWebWindow::on_first_load_timer(gpointer token) {
    guarded("[gtk] first load wait", [&] {
        if (auto window = live_window(token)) {
            window->first_load_timer_ = 0;  // this source ends with this call
            window->first_load_step(first_load_timer(window->first_load_, FirstLoadClock::now()));
        }
    });
    return G_SOURCE_REMOVE;
}

}  // namespace fw::gtk
