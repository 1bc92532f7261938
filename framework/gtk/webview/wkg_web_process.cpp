// The engine's process behind a page ended (a crash, or the system's out-of-memory killer): the view keeps its
// last frame, but nothing runs in the page any more, its timers and the user's reminders among them. The window
// loads the page again in a fresh process, at once and then with the back-off of
// framework/desktop/web_process_recovery.h while the process keeps dying.
#include <cstdio>
#include <memory>
#include <string>

#include "framework/desktop/web_process_recovery.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Per web view. Owned by the view's signal connections, so it goes with the view; its timer holds only a weak
// reference. UI thread only.
struct Recovery {
    WindowToken window;
    WebProcessRecovery state;
    std::string url;  // what the waiting reload loads
    guint timer = 0;

    ~Recovery() {
        if (timer) g_source_remove(timer);
    }
};

using SharedRecovery = std::shared_ptr<Recovery>;

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "ended on request";
    }
    return "ended for an unknown reason";
}

// A window that is going away, or a program that is ending, has no use for a fresh process: its end would only
// be held up by one more start.
bool ending(const GtkWebWindow& window) {
    return !window.alive() || window.host()->exit->ending || window.host()->exit->exiting;
}

gboolean on_reload_due(gpointer data) {
    guarded("[webview] web process reload", [&] {
        auto recovery = static_cast<std::weak_ptr<Recovery>*>(data)->lock();
        if (!recovery) return;
        recovery->timer = 0;  // this source ends with this call
        auto window = recovery->window.lock();
        if (!window || ending(*window)) return;
        if (!web_process_reload_due(recovery->state, RecoveryClock::now())) return;
        webkit_web_view_load_uri(window->web_view(), recovery->url.c_str());
    });
    return G_SOURCE_REMOVE;
}

void schedule_reload(Recovery& recovery, const SharedRecovery& self, std::chrono::milliseconds wait) {
    if (recovery.timer) g_source_remove(std::exchange(recovery.timer, 0));
    // Even an immediate reload waits for the next turn of the loop: the engine is still telling its clients of
    // the end, and an exit request that arrived with it (the whole session ending) is seen first.
    recovery.timer = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(wait.count()), on_reload_due,
                                        new std::weak_ptr<Recovery>(self),
                                        [](gpointer data) { delete static_cast<std::weak_ptr<Recovery>*>(data); });
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    guarded("[webview] web process ended", [&] {
        auto& recovery = *static_cast<SharedRecovery*>(data);
        auto window = recovery->window.lock();
        if (!window || ending(*window)) return;
        const char* why = reason_text(reason);
        auto now = RecoveryClock::now();
        // The loading page shared the process: it is loaded again, to cover the window's view until that one's
        // page is back.
        window->cover_process_ended();
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !*uri) {
            std::fprintf(stderr, "[webview] web process ended (%s); no page to load again\n", why);
            return;
        }
        auto wait = web_process_ended(recovery->state, now);
        if (!wait) return;  // a reload waits already, with its own time
        recovery->url = uri;
        schedule_reload(*recovery, recovery, *wait);
        if (wait->count() == 0)
            std::fprintf(stderr, "[webview] web process ended (%s); loading the page again\n", why);
        else
            std::fprintf(stderr, "[webview] web process ended (%s); loading the page again in %lld s\n", why,
                         static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(*wait).count()));
    });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    guarded("[webview] web process load", [&] {
        if (event != WEBKIT_LOAD_STARTED) return;
        auto& recovery = *static_cast<SharedRecovery*>(data);
        // Another page was asked for meanwhile (the tray's Refresh, the return to the start address after a
        // sign-in): it starts the fresh process, and the lost page is not loaded over it.
        if (web_process_load_started(recovery->state, RecoveryClock::now()) && recovery->timer)
            g_source_remove(std::exchange(recovery->timer, 0));
    });
}

}  // namespace

void watch_web_process(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* view) {
    auto recovery = std::make_shared<Recovery>();
    recovery->window = window;
    auto release = [](gpointer data, GClosure*) { delete static_cast<SharedRecovery*>(data); };
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), new SharedRecovery(recovery),
                          release, GConnectFlags{});
    g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new SharedRecovery(recovery), release,
                          GConnectFlags{});
}

}  // namespace fw::gtk
