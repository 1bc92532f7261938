// A web page that cannot be reached: the application's own offline page in place of the engine's error page,
// and the way back by itself once the page's server answers (a change of the network, or a gentle back-off).
#include <cstdio>
#include <memory>
#include <string>

#include "framework/desktop/reconnect.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Per web view, kept on it as object data. UI thread only.
struct Offline {
    std::weak_ptr<GtkWebWindow> window;
    std::string page;        // "app://localhost/offline.html"
    std::string failed_url;  // empty while the window is not offline
    unsigned attempt = 0;
    guint timer = 0;
    GCancellable* probe = nullptr;  // a connection attempt under way
    GNetworkMonitor* monitor = nullptr;
    gulong monitor_handler = 0;
};

void stop_trying(Offline& offline) {
    if (offline.timer) g_source_remove(std::exchange(offline.timer, 0));
    if (offline.probe) {
        g_cancellable_cancel(offline.probe);
        g_object_unref(std::exchange(offline.probe, nullptr));
    }
}

void free_offline(gpointer data) {
    auto* offline = static_cast<Offline*>(data);
    stop_trying(*offline);
    if (offline->monitor_handler) g_signal_handler_disconnect(offline->monitor, offline->monitor_handler);
    delete offline;
}

Offline* offline_of(WebKitWebView* view) {
    return static_cast<Offline*>(g_object_get_data(G_OBJECT(view), "nimbo-offline"));
}

bool is_web_url(const char* uri) {
    return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"));
}

// What cannot be reached, as opposed to a load the user, a policy or a download stopped on purpose.
bool is_unreachable(const GError* error) {
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION))
        return false;
    // The network stack reports a connection it gave up on (a server that does not answer in time) as
    // cancelled, while loads stopped on purpose come as the engine's own cancellation above: this one is a page
    // that could not be reached, and if the server does answer, the first probe brings the page back.
    return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR;
}

void schedule(Offline& offline);

void go_back(Offline& offline) {
    auto window = offline.window.lock();
    if (!window || !window->alive() || offline.failed_url.empty()) return;
    std::fprintf(stderr, "[webview] the page can be reached again: loading it\n");
    // The load either lands (and ends the offline state) or fails again and shows the offline page anew.
    webkit_web_view_load_uri(window->web_view(), offline.failed_url.c_str());
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
    guarded("[webview] reachability probe", [&] {
        GError* error = nullptr;
        GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
        if (connection) g_object_unref(connection);
        bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (cancelled) return;  // `data` may be gone with the window
        auto* offline = static_cast<Offline*>(data);
        g_clear_object(&offline->probe);
        if (connection)
            go_back(*offline);
        else
            schedule(*offline);
    });
    g_object_unref(source);
}

// A connection to the page's server, not a page load: the offline page stays until the server answers.
void probe(Offline& offline) {
    stop_trying(offline);
    if (offline.failed_url.empty()) return;
    offline.probe = g_cancellable_new();
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 10);
    guint16 port = g_str_has_prefix(offline.failed_url.c_str(), "https://") ? 443 : 80;
    g_socket_client_connect_to_uri_async(client, offline.failed_url.c_str(), port, offline.probe, on_probe_done,
                                         &offline);
}

gboolean on_retry_timer(gpointer data) {
    guarded("[webview] offline retry", [&] {
        auto* offline = static_cast<Offline*>(data);
        offline->timer = 0;
        ++offline->attempt;
        probe(*offline);
    });
    return G_SOURCE_REMOVE;
}

void schedule(Offline& offline) {
    if (offline.timer || offline.failed_url.empty()) return;
    auto delay = reconnect_delay(offline.attempt);
    offline.timer = g_timeout_add_seconds(guint(delay.count()), on_retry_timer, &offline);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    guarded("[webview] network changed", [&] {
        auto* offline = static_cast<Offline*>(data);
        if (!available || offline->failed_url.empty()) return;
        offline->attempt = 0;  // a new network: start the series anew, at once
        probe(*offline);
    });
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
    return guarded(
        "[webview] offline page",
        [&]() -> gboolean {
            Offline* offline = offline_of(view);
            if (!offline || !is_web_url(failing_uri) || !is_unreachable(error)) return FALSE;
            bool again = offline->failed_url == failing_uri;
            if (!again) offline->attempt = 0;
            offline->failed_url = failing_uri;
            gchar* escaped = g_uri_escape_string(failing_uri, nullptr, FALSE);
            std::string target = offline->page + "#" + escaped;
            g_free(escaped);
            webkit_web_view_load_uri(view, target.c_str());
            stop_trying(*offline);
            schedule(*offline);
            return TRUE;  // no error page of the engine's
        },
        FALSE);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guarded("[webview] offline state", [&] {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        Offline* offline = offline_of(view);
        const char* uri = webkit_web_view_get_uri(view);
        if (!offline || (uri && g_str_has_prefix(uri, offline->page.c_str()))) return;
        // Any other page arrived (the lost one, or one the user chose): nothing to go back to any more.
        offline->failed_url.clear();
        offline->attempt = 0;
        stop_trying(*offline);
    });
}

}  // namespace

bool has_offline_page(WebKitWebView* view) { return offline_of(view) != nullptr; }

void attach_offline_page(const std::shared_ptr<GtkWebWindow>& window, const std::string& page) {
    if (page.empty()) return;
    auto* offline = new Offline{};
    offline->window = window;
    offline->page = "app://localhost/" + page.substr(page.starts_with('/') ? 1 : 0);
    offline->monitor = g_network_monitor_get_default();  // owned by GIO
    offline->monitor_handler =
        g_signal_connect(offline->monitor, "network-changed", G_CALLBACK(on_network_changed), offline);
    WebKitWebView* view = window->web_view();
    g_object_set_data_full(G_OBJECT(view), "nimbo-offline", offline, free_offline);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace fw::gtk
