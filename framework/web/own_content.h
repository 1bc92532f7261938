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
    // The program answers every address of the scheme (a scheme of its own), not only those of the host.
    bool whole_scheme = false;
};

// "scheme://host", as the engine writes the origin of a page there.
std::string origin_text(const OwnOrigin& origin);

// Whether `url` is a page of the own content: the own scheme and host (in any case), no user part, no port. A
// look-alike ("app.localhost.example", "app.localhost@example", "app.localhost:8080") is not.
bool is_own_content(const OwnOrigin& origin, std::string_view url);

// The address a window loads for `url`: a text with a scheme ("https:", "about:blank", "mailto:...") as it is;
// anything else ("index.html", "/index.html", "pages/a.html?x=a:b") is a path of the own content.
std::string own_content_address(const OwnOrigin& origin, std::string_view url);

// Whether the web view may go to `url`. The engine lets a web page go to the own content like to any address, and
// frame it: a service page could set its location to the loading page, go back in history to it (it is the first
// entry of every start) or show it in a frame, and a window left on "Loading…" never moves on, since only the
// program's start takes it from there. So an address the program answers is loaded only where the program asked
// for it (`asked`), or from a page it answers (`shown`: the page on show, empty before the first).
bool may_load_own_page(const OwnOrigin& origin, std::string_view url, std::string_view shown, std::string_view asked);

// Says once, with the area's tag ("[webview]"), that a web page was refused `url`; later ones are refused
// silently. Only the page's path is named: a fragment may carry the address of a web page.
void note_refused_own_page(std::string_view tag, std::string_view url);

// A script expression, true only in a page of the own content (its frames' too).
std::string own_page_test(const OwnOrigin& origin);

}  // namespace fw::web
