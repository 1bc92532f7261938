#include "service_base/url_parts.h"

#include "framework/web/url.h"

namespace svc {

std::optional<UrlParts> parse_url_parts(std::string_view url) {
    // Our own content is served under a scheme of its own, so any scheme with an authority is accepted.
    auto parsed = fw::parse_url(url);
    if (!parsed) return std::nullopt;
    return UrlParts{std::move(parsed->scheme), std::move(parsed->host), std::move(parsed->path)};
}

std::optional<std::string> url_host(std::string_view url) {
    auto parts = parse_url_parts(url);
    if (!parts || parts->host.empty()) return std::nullopt;
    return parts->host;
}

}  // namespace svc
