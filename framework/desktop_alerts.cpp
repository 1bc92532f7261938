/*
 * Reduces a URL to its origin so that pages can be compared with a list, and settles the dark
 * preference from several sources. The origin check is an exact string comparison, so listed
 * origins must already be in the normalised form that web_origin produces. A URL that cannot be
 * normalised matches nothing.
 */
#include "framework/desktop_alerts.h"

#include <algorithm>

namespace fw {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), lower);
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    // Only the text is lowered; the suffix must be passed in lower case.
    return text.size() >= suffix.size() && lowered(text.substr(text.size() - suffix.size())) == suffix;
}

}  // namespace

std::optional<std::string> web_origin(std::string_view url) {
    if (std::ranges::any_of(url,
                            [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\'; }))
        return std::nullopt;
    auto separator = url.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    auto scheme = lowered(url.substr(0, separator));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto rest = url.substr(separator + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials before the host ("user:pass@host") are no part of the origin.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    // A bracketed IPv6 host contains colons itself, so the port is looked for only after the
    // closing bracket.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return std::nullopt;
        port = after.empty() ? after : after.substr(1);
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    while (host.ends_with('.')) host.remove_suffix(1);  // "www.nimbo.com." names the same host
    // The length is checked before leading zeros go, so "000443" is rejected while "0443" becomes
    // "443".
    if (host.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    bool default_port = port.empty() || (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
    auto origin = scheme + "://" + lowered(host);
    if (!default_port) origin += ":" + std::string(port);
    return origin;
}

bool origin_listed(std::string_view url, const std::vector<std::string>& origins) {
    auto origin = web_origin(url);
    return origin && std::ranges::find(origins, *origin) != origins.end();
}

bool prefers_dark(const AppearanceSources& sources) {
    // An explicit portal answer outranks the toolkit. An absent value equals neither number, so it
    // falls through just as 0 does.
    if (sources.portal_color_scheme == 1u) return true;
    if (sources.portal_color_scheme == 2u) return false;
    if (sources.toolkit_prefers_dark) return true;
    // GTK names a theme's dark variant "<theme>:dark" (GTK_THEME) or ships it as "<theme>-dark".
    return ends_with_ignoring_case(sources.theme_name, "-dark") || ends_with_ignoring_case(sources.theme_name, ":dark");
}

}  // namespace fw
