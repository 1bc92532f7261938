// The application's own content, served from memory under its own origin, and the engine's side of the messages
// pages post to the host (the checks are the portable core's, framework/web/page_bridge.h).
// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <cstdio>

#include "framework/web/page_bridge.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_scripts.h"

namespace fw::wv2 {

namespace {

// The path of a request under the own origin ("/index.html"), without query or fragment; nothing for any other
// address (another host, a port, user information).
std::optional<std::string> own_path(const std::string& uri) {
    std::string_view origin = own_origin;
    // The character after the origin must be a slash: with the prefix test alone, the origin
    // followed by :8080/ or .example.com/ would pass as our own. The bare origin without a slash
    // is refused too.
    if (!uri.starts_with(origin) || uri.size() == origin.size() || uri[origin.size()] != '/') return std::nullopt;
    std::string path = uri.substr(origin.size());
    // The origin plus /a.html?x=1#top leaves /a.html, the form in which find_asset gets it.
    auto end = path.find_first_of("?#");
    if (end != std::string::npos) path.resize(end);
    return path;
}

Result<> respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                 const wchar_t* reason, std::string_view mime, std::string_view body,
                 const std::optional<std::string>& csp) {
    ComPtr<IStream> stream;
    stream.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    if (!stream) return fail("SHCreateMemStream: out of memory");
    std::string headers = "Content-Type: " + std::string(mime) + "\r\nCache-Control: no-store";
    if (csp) headers += "\r\nContent-Security-Policy: " + *csp;
    // No page may show the own content in a frame; a second policy header adds its rule to the configured one.
    headers += "\r\nContent-Security-Policy: frame-ancestors 'none'\r\nX-Frame-Options: DENY";
    ComPtr<ICoreWebView2WebResourceResponse> response;
    auto wide_headers = win32::widen(headers);
    if (auto made =
            check(environment->CreateWebResourceResponse(stream.Get(), status, reason, wide_headers.c_str(), &response),
                  "CreateWebResourceResponse");
        !made)
        return made;
    return check(args->put_Response(response.Get()), "put_Response");
}

}  // namespace

Result<> WebView::register_content() {
    auto& engine = *engine_;
    ICoreWebView2* view = engine.view.Get();
    std::weak_ptr<WebView> weak = weak_from_this();

    auto filter = win32::widen(std::string(own_origin) + "/*");
    if (auto added = check(view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                           "AddWebResourceRequestedFilter");
        !added)
        return added;
    auto serve = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        IID_ICoreWebView2WebResourceRequestedEventHandler, "[webview2] own content",
        [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args || !self->engine_->environment) return S_OK;
            ComPtr<ICoreWebView2WebResourceRequest> request;
            if (FAILED(args->get_Request(&request)) || !request) return S_OK;
            auto uri = read_string([&](LPWSTR* out) { return request->get_Uri(out); }, "Uri");
            auto path = uri ? own_path(*uri) : std::nullopt;
            const auto& config = *self->context_.config;
            const Asset* asset = path ? find_asset(config, *path) : nullptr;
            auto* environment = self->engine_->environment.Get();
            auto answered =
                asset ? respond(environment, args, 200, L"OK", asset->mime_type, asset->bytes,
                                config.content_security_policy)
                      : respond(environment, args, 404, L"Not Found", "text/plain", "not found", std::nullopt);
            if (!answered) std::fprintf(stderr, "[webview2] own content: %s\n", answered.error().c_str());
            return S_OK;
        });
    if (auto done = engine.subscribe(view, &ICoreWebView2::add_WebResourceRequested,
                                     &ICoreWebView2::remove_WebResourceRequested, serve, "add_WebResourceRequested");
        !done)
        return done;

    auto message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler, "[bridge] page message",
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            auto source = read_string([&](LPWSTR* out) { return args->get_Source(out); }, "Source");
            // Anything but a string (a number, an object) is no message of ours: the engine refuses to read it
            // as one, and the bridge drops it.
            auto text = read_string([&](LPWSTR* out) { return args->TryGetWebMessageAsString(out); }, "message");
            self->on_page_message(source.value_or(""), text ? std::optional<std::string>(*text) : std::nullopt);
            return S_OK;
        });
    return engine.subscribe(view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
                            message, "add_WebMessageReceived");
}

// The view's address is the page on show until the engine has committed the next one, so a navigation the
// program asked for is known by its address.
bool WebView::may_load_own_content(const std::string& url) const {
    if (web::may_load_own_page(own_content_origin, url, this->url(), asked_url_)) return true;
    web::note_refused_own_page("[webview2]", url);
    return false;
}

// Only the top document's messages arrive here (a frame's go to its own frame object, which the host does not
// listen to). `source` is the address of the document that posted. A host-world script's message comes on the same
// channel with this run's secret in front; without it, a message is a page's, whatever it says.
void WebView::on_page_message(const std::string& source, const std::optional<std::string>& text) {
    const auto prefix = host_message_prefix(host_secret_);
    if (text && text->starts_with(prefix))
        return web::receive_host_world_message(options_.handlers.on_host_script_message,
                                               std::string_view(*text).substr(prefix.size()));
    web::BridgeWindow bridge{own_content_origin, options_.label, &context_.config->permissions, context_.opener.get()};
    web::receive_page_message(bridge, {source, text ? std::optional<std::string_view>(*text) : std::nullopt});
}

}  // namespace fw::wv2
