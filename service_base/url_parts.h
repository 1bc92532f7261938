#pragma once
// The parts of a URL that the navigation and download rules look at, read by the framework's strict URL reader.
#include <optional>
#include <string>
#include <string_view>

namespace svc {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;  // empty when the URL has none
    std::string path;  // as written (percent-escapes kept), dot segments resolved; "/" for a bare origin
};

// Nothing when the text is not an absolute URL with an authority ("about:blank", "mailto:...").
std::optional<UrlParts> parse_url_parts(std::string_view url);

// The URL's host, when it parses and has a non-empty one.
std::optional<std::string> url_host(std::string_view url);

}  // namespace svc
