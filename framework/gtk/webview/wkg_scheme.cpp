// The application's own content: the "app" scheme serves the embedded asset table under an origin of its own.
#include <string>

#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kHost = "localhost";

struct SchemeData {
    std::shared_ptr<const AppConfig> config;
};

void respond(WebKitURISchemeRequest* request, int status, const char* reason, const char* mime,
             std::string_view body, const std::optional<std::string>& csp) {
    // The asset bytes live as long as the program, so the stream can point at them without copying.
    GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), gssize(body.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
    webkit_uri_scheme_response_set_status(response, guint(status), reason);
    webkit_uri_scheme_response_set_content_type(response, mime);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
    // No page may show the application's own pages in a frame (the navigation decision refuses it first; this is
    // the engine's own guard behind it). A second policy header adds its rule to the configured one.
    soup_message_headers_append(headers, "Content-Security-Policy", "frame-ancestors 'none'");
    soup_message_headers_append(headers, "X-Frame-Options", "DENY");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& config = *static_cast<SchemeData*>(user_data)->config;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    bool own_host = parsed && g_strcmp0(g_uri_get_host(parsed), kHost) == 0;
    if (parsed) g_uri_unref(parsed);

    const Asset* asset = own_host && path ? find_asset(config, path) : nullptr;
    if (!asset) {
        respond(request, 404, "Not Found", "text/plain", "not found", std::nullopt);
        return;
    }
    respond(request, 200, "OK", asset->mime_type.c_str(), asset->bytes, config.content_security_policy);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
    bool served = guarded(
        "[scheme] app request",
        [&] {
            serve_app_request(request, user_data);
            return true;
        },
        false);
    // Every request must be finished, or the page waits for it forever.
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

void free_scheme_data(gpointer data) { delete static_cast<SchemeData*>(data); }

}  // namespace

void register_app_scheme(WebKitWebContext* context, std::shared_ptr<const AppConfig> config) {
    webkit_web_context_register_uri_scheme(context, kScheme, on_app_request, new SchemeData{std::move(config)},
                                           free_scheme_data);
    // Secure: the pages are a secure context. CORS-enabled: they may fetch their own assets.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace fw::gtk
