#include "framework/web/origins.h"

#include <algorithm>

#include "framework/ascii.h"
#include "framework/web/url.h"

namespace fw {

std::optional<std::string> web_origin(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
    // Credentials before the host ("user:pass@host") are no part of the origin, and neither is the final dot of a
    // fully qualified name: "www.nimbo.com." names the same host.
    std::string_view host = parsed->host;
    while (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return std::nullopt;
    const auto& port = parsed->port;
    bool default_port =
        port.empty() || (parsed->scheme == "https" && port == "443") || (parsed->scheme == "http" && port == "80");
    auto origin = parsed->scheme + "://" + ascii_lower(host);
    if (!default_port) origin += ":" + port;
    return origin;
}

bool origin_listed(std::string_view url, const std::vector<std::string>& origins) {
    auto origin = web_origin(url);
    return origin && std::ranges::find(origins, *origin) != origins.end();
}

}  // namespace fw
