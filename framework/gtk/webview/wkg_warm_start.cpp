// Start-up work that the first page need not wait for. The service's connection is prepared while the loading
// page shows: its host name resolved at once, and its TLS connection opened by a preconnect hint in the loading
// page (the network process is shared by every web process of the context, so the service's navigation finds the
// connection ready).

#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_window.h"

namespace fw::gtk {

namespace {

// The script adds the hints to the application's own pages only, and only once per page.
constexpr const char* kPreconnectScript = R"JS((function (origins) {
  if (location.protocol !== "app:") return;
  var parent = document.head || document.documentElement;
  if (!parent) return;
  origins.forEach(function (origin) {
    var hint = document.createElement("link");
    hint.rel = "preconnect";
    hint.href = origin;
    parent.appendChild(hint);
  });
})()JS";

bool plain_host_char(char c) { return g_ascii_isalnum(c) || c == '.' || c == '-' || c == ':'; }

}  // namespace

std::optional<WarmOrigin> warm_origin(const std::string& url) {
    GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return std::nullopt;
    std::string scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    int port = g_uri_get_port(parsed);
    g_uri_unref(parsed);
    if ((scheme != "https" && scheme != "http") || host.empty()) return std::nullopt;
    // Only a plain name or address goes into the script and the resolver: nothing that could end a string.
    for (char c : host)
        if (!plain_host_char(c)) return std::nullopt;
    // The parser gives an IPv6 address without its brackets; the origin needs them back.
    std::string origin = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    if (port > 0) origin += ":" + std::to_string(port);
    return WarmOrigin{std::move(origin), std::move(host)};
}

std::string preconnect_script(const std::vector<WarmOrigin>& origins) {
    std::string list = "[";
    for (const auto& origin : origins) list += (list.size() > 1 ? ",\"" : "\"") + origin.origin + "\"";
    return kPreconnectScript + list + "]);";
}

void warm_up_origins(WebKitWebContext* context, WebKitUserContentManager* scripts,
                     const std::vector<std::string>& urls) {
    if (dev::startup_switch("no-warm-up")) return;
    std::vector<WarmOrigin> origins;
    for (const auto& url : urls)
        if (auto origin = warm_origin(url)) origins.push_back(std::move(*origin));
    if (origins.empty()) return;
    for (const auto& origin : origins) webkit_web_context_prefetch_dns(context, origin.host.c_str());
    if (dev::script_left_out("preconnect", true)) return;
    auto source = preconnect_script(origins);
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                                                                host_script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
}

}  // namespace fw::gtk
