// Downloads of a window's web view: the destination comes from the window's handler, and the handler hears of
// the end exactly once.
#include <glib/gstdio.h>

#include <cstdlib>
#include <filesystem>

#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kDestinationKey = "nimbo-destination";
constexpr const char* kReportedKey = "nimbo-reported";

std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::filesystem::path downloads_folder() {
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

void report(WebKitDownload* download, const std::shared_ptr<GtkWebWindow>& window, bool success) {
    if (g_object_get_data(G_OBJECT(download), kReportedKey)) return;
    g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
    if (!window->handlers().on_download_finished) return;
    DownloadFinished finished;
    finished.url = download_url(download);
    finished.success = success;
    if (auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kDestinationKey)))
        finished.path = std::filesystem::path(path);
    window->handlers().on_download_finished(finished);
}

gboolean decide_destination(WebKitDownload* download, gpointer token) {
    auto window = live_window(token);
    if (!window) {
        webkit_download_cancel(download);
        return TRUE;
    }
    // Propose only a name the server gave (Content-Disposition): the engine otherwise makes one up from the URL,
    // and choosing from the URL is the handler's job. Without a name the proposal is empty.
    std::filesystem::path name;
    if (WebKitURIResponse* response = webkit_download_get_response(download))
        if (const char* given = webkit_uri_response_get_suggested_filename(response); given && *given)
            name = std::filesystem::path(given).filename();
    auto proposed = name.empty() ? std::filesystem::path() : downloads_folder() / name;
    auto destination = window->handlers().on_download ? window->handlers().on_download(download_url(download), proposed)
                                                      : proposed;
    if (destination.empty()) {
        // Refused by the handler, which has said so: the engine's failure that the cancel raises is no news for
        // the user, who asked for nothing.
        g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
        webkit_download_cancel(download);
        return TRUE;
    }
    // A relative destination never completes: make it absolute against the working folder.
    std::error_code error;
    auto absolute = std::filesystem::absolute(destination, error);
    if (error) absolute = destination;
    g_object_set_data_full(G_OBJECT(download), kDestinationKey, g_strdup(absolute.c_str()), g_free);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, absolute.c_str());
    return TRUE;
}

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer token) {
    bool decided = guarded(
        "[downloads] destination", [&] { return decide_destination(download, token) != FALSE; }, false);
    // A handler that failed chose nothing: the download goes nowhere rather than to the engine's own choice.
    if (!decided) webkit_download_cancel(download);
    return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer token) {
    guarded("[downloads] failed", [&] {
        if (auto window = live_window(token)) report(download, window, false);
    });
}

void on_download_finished(WebKitDownload* download, gpointer token) {
    guarded("[downloads] finished", [&] {
        if (auto window = live_window(token)) report(download, window, true);
    });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer token) {
    guarded("[downloads] started", [&] {
        auto window = live_window(token);
        if (!window) return;
        // The context belongs to this window alone, but a download started by the engine itself has no view.
        WebKitWebView* origin = webkit_download_get_web_view(download);
        if (origin && origin != window->web_view()) return;
        connect_with_token(download, "decide-destination", G_CALLBACK(on_decide_destination), window);
        connect_with_token(download, "failed", G_CALLBACK(on_download_failed), window);
        connect_with_token(download, "finished", G_CALLBACK(on_download_finished), window);
    });
}

}  // namespace

void attach_downloads(const std::shared_ptr<GtkWebWindow>& window) {
    connect_with_token(window->web_context(), "download-started", G_CALLBACK(on_download_started), window);
}

}  // namespace fw::gtk
