#pragma once
// The application's own content: the pages the program serves from memory under an origin of its own. Each
// backend has its own such origin (the engine decides what a page under it may do) and passes it in; the rule of
// what belongs to it, and how a window's "index.html" becomes an address there, is the same for both.
#include <string>
#include <string_view>

namespace fw::web {

struct OwnOrigin {
    std::string_view scheme;  // lower case, without ":"
    std::string_view host;    // lower case
};

// "scheme://host", as the engine writes the origin of a page there.
std::string origin_text(const OwnOrigin& origin);

// Whether `url` is a page of the own content: the own scheme and host (in any case), no user part, no port. A
// look-alike ("app.localhost.example", "app.localhost@example", "app.localhost:8080") is not.
bool is_own_content(const OwnOrigin& origin, std::string_view url);

// The address a window loads for `url`: a text with a scheme ("https:", "about:blank", "mailto:...") as it is;
// anything else ("index.html", "/index.html", "pages/a.html?x=a:b") is a path of the own content.
std::string own_content_address(const OwnOrigin& origin, std::string_view url);

// A script expression, true only in a page of the own content (its frames' too).
std::string own_page_test(const OwnOrigin& origin);

}  // namespace fw::web
