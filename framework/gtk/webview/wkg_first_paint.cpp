// The loading page's cover over the window's view at start (framework/web/start_cover.h), fed by the window's view's
// commit, load end and paint. The loading page has a view of its own, laid over the window's view in the window;
// the window's view loads the service beneath it at once, in the same web process, and the cover comes off once
// the service's page has been drawn there, so the window shows the loading page or the service, never an empty view.
// Pages tell the host, from the host's own script world, once their first frame has been drawn: a second animation
// frame runs only after the first one was painted. A view under the cover is drawn (it is mapped, only overlaid),
// so its frames come as a shown page's do.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kChannel = "nimboFirstPaint";

// The address tells the two views' documents apart: both views share the script. The initial empty document of
// a view that has loaded nothing yet is no page of ours.
constexpr const char* kPaintWatcher = R"JS((function () {
  var address = location.href;
  if (address === "about:blank") return;
  requestAnimationFrame(function () {
    requestAnimationFrame(function () { window.webkit.messageHandlers.nimboFirstPaint.postMessage(address); });
  });
})();)JS";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[webview] first paint", [&] {
        auto window = live_window(token);
        if (!window) return;
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        char* text = jsc_value_to_string(value);
        std::string address = text ? text : "";
        g_free(text);
        window->cover_painted(address);
    });
}

}  // namespace

void attach_first_paint(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts) {
    // Without the watcher the cover comes off at the window's view's load end plus the wait's own time limit.
    if (dev::script_left_out("first_paint", true) || dev::message_handlers_left_out()) return;
    WebKitUserScript* script = webkit_user_script_new_for_world(kPaintWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                host_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    window->keep_paint_watcher(script);  // our reference, to take it out again
    connect_with_token(scripts, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(on_painted),
                       window);
    webkit_user_content_manager_register_script_message_handler_in_world(scripts, kChannel, host_script_world);
}

void GtkWebWindow::cover_committed() { cover_step(fw::cover_committed(cover_, FirstLoadClock::now())); }

void GtkWebWindow::cover_load_ended() {
    if (!cover_.covering) return;
    // Only a shown window's pages are drawn, and only with the watcher in place is a frame reported.
    bool paint_expected = window_ && gtk_widget_get_visible(window_) && paint_watcher_;
    cover_step(fw::cover_load_ended(cover_, paint_expected, FirstLoadClock::now()));
}

void GtkWebWindow::cover_painted(const std::string& address) {
    if (!cover_.covering) return;
    const char* loading = loading_view_ ? webkit_web_view_get_uri(loading_view_) : nullptr;
    if (loading && address == loading) {
        dev::startup_mark("first page painted");
        return;
    }
    dev::startup_mark("service painted beneath");
    cover_step(fw::cover_painted(cover_));
}

void GtkWebWindow::cover_process_ended() {
    if (!cover_.covering || !loading_view_) return;
    webkit_web_view_reload(loading_view_);
}

void GtkWebWindow::note_shown_url() {
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    if ((!uri || !*uri) && loading_view_) uri = webkit_web_view_get_uri(loading_view_);
    note_url(uri);
}

void GtkWebWindow::cover_step(bool lift) {
    if (cover_timer_) g_source_remove(std::exchange(cover_timer_, 0));
    if (lift || !cover_.covering) return lift_cover();
    if (auto deadline = cover_deadline(cover_)) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - FirstLoadClock::now());
        cover_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::max<std::int64_t>(wait.count(), 0)),
                                          on_cover_timer, new WindowToken(shared_from_this()),
                                          [](gpointer data) { delete static_cast<WindowToken*>(data); });
    }
}

void GtkWebWindow::lift_cover() {
    if (cover_timer_) g_source_remove(std::exchange(cover_timer_, 0));
    fw::cover_drop(cover_);
    if (paint_watcher_) {
        if (view_) webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view_),
                                                             paint_watcher_);
        webkit_user_script_unref(std::exchange(paint_watcher_, nullptr));
    }
    if (!loading_view_) return;
    // Taken out of its container, the view is released and its page closed; the web process stays, the window's
    // view being in it.
    GtkWidget* focus = window_ ? gtk_window_get_focus(GTK_WINDOW(window_)) : nullptr;
    bool keys_to_page = !focus || focus == GTK_WIDGET(loading_view_);
    gtk_widget_destroy(GTK_WIDGET(std::exchange(loading_view_, nullptr)));
    if (keys_to_page && view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
    note_shown_url();
    dev::startup_mark("service shown");
}

gboolean GtkWebWindow::on_cover_timer(gpointer token) {
    guarded("[gtk] start cover wait", [&] {
        if (auto window = live_window(token)) {
            window->cover_timer_ = 0;  // this source ends with this call
            window->cover_step(fw::cover_timer(window->cover_, FirstLoadClock::now()));
        }
    });
    return G_SOURCE_REMOVE;
}

}  // namespace fw::gtk
