#pragma once
// The origin of a page as a browser compares it: which page origins may raise desktop alerts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The origin of a web URL as a browser compares it: "scheme://host[:port]", scheme and host in lower case and
// the scheme's default port left out. Nothing for a URL that is not an http(s) URL with a host as framework/web/url.h
// reads it (which refuses every text a reader could take two ways: spaces, backslashes, two "@", a port with
// leading zeros...).
std::optional<std::string> web_origin(std::string_view url);

// Whether the page at `url` belongs to one of `origins` (each in the form web_origin returns).
bool origin_listed(std::string_view url, const std::vector<std::string>& origins);

}  // namespace fw
