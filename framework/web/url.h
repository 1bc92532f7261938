#pragma once
// URLs as the program's rules read them: a strict reader of absolute URLs with an authority
// ("scheme://[userinfo@]host[:port][/path][?query][#fragment]", and "file:///path" or "file:/path"), written for
// the canonical URLs the web engine reports, and refusing every text whose parts a reader could take more than one
// way: no spaces, control characters, backslashes or bytes beyond ASCII anywhere; one "@" at most; a host of
// letters, digits, ".", "-" and "_" (a number only as four decimals, "1.2.3.4") or a bracketed IPv6 address,
// never percent-escaped; a port of digits up to 65535 without leading zeros. What it accepts, libcurl's URL parser
// reads the same way (a test checks), so the program needs no URL library. Every rule that looks at a URL's parts
// (web origins, the navigation and download rules) reads them here.
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct Url {
    std::string scheme;  // lower case
    std::optional<std::string> userinfo;
    std::string host;                     // as written; "[...]" for IPv6; empty only for "file:"
    std::string port;                     // the digits as written; empty when there are none
    std::string path;                     // dot segments resolved, percent-escapes kept; "/" when none is written
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
};

// Nothing when the text is not such a URL ("about:blank", "mailto:...", "not a url", "https://a b/").
std::optional<Url> parse_url(std::string_view text);

// The URL written out again: scheme, "://", the user part, host, port, path, and the query and fragment when
// they are not empty.
std::string url_text(const Url& url);

// Whether `host` may stand as a URL's host (the rule above).
bool is_url_host(std::string_view host);

}  // namespace fw
