// What is the application's own content, and where a window's address leads, under each backend's own origin.
#include "framework/web/own_content.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of addresses through the checks that separate the application's own pages from the
// web, mostly under both origins. A window's path first becomes a full address through
// own_content_address, is_own_content then judges an address by its scheme and host, and
// may_load_own_page decides whether a navigation may go ahead, given what is shown and what the
// program asked for. The origins differ in kind: the app scheme belongs to the program as a whole,
// while https is shared with the web, so that only the host marks an own page there.
constexpr fw::web::OwnOrigin kLinux{"app", "localhost", true};
// The third member is left at its default. The last test shows the difference: another host under
// app is refused to a web page, another host under https is an ordinary web address.
constexpr fw::web::OwnOrigin kWindows{"https", "app.localhost"};

TEST(OwnContent, OnlyTheOwnSchemeAndHostWithoutPortOrUserAreOwnContent) {
    struct Case {
        const char* url;
        bool linux_own, windows_own;
    };
    // What follows the host does not count, so a web address in the fragment leaves the page an
    // own one. The row with the backslash can be read in two ways: as a slash it ends the host
    // app.localhost, as a plain character it puts evil.example behind the @. The expected answer
    // is no under both origins.
    const Case cases[] = {
        {"app://localhost/index.html", true, false},
        {"app://localhost/", true, false},
        {"app://localhost/offline.html#https://www.nimbo.com/reminders", true, false},
        {"https://app.localhost/index.html", false, true},
        {"https://app.localhost/a/b.html?x=1", false, true},
        // Scheme and host in another case are the same origin.
        {"APP://LocalHost/index.html", true, false},
        {"HTTPS://APP.LOCALHOST/index.html", false, true},
        // Look-alike hosts, ports, user parts.
        {"app://localhost.example/index.html", false, false},
        {"https://app.localhost.evil.example/", false, false},
        {"https://evil.example/app.localhost/", false, false},
        {"https://xapp.localhost/", false, false},
        {"app://localhost:8080/index.html", false, false},
        {"https://app.localhost:443/index.html", false, false},
        {"https://app.localhost@evil.example/", false, false},
        {"https://evil.example@app.localhost/", false, false},
        {"app://user@localhost/index.html", false, false},
        // Another scheme on the same host, and texts that are no such address.
        {"http://app.localhost/", false, false},
        {"app:index.html", false, false},
        {"about:blank", false, false},
        {"mailto:someone@app.localhost", false, false},
        {"index.html", false, false},
        {"", false, false},
        {"https://app.localhost\\@evil.example/", false, false},
    };
    // Every address is put to both origins, so an own page of one is also tested as a stranger to
    // the other.
    for (const auto& c : cases) {
        EXPECT_EQ(fw::web::is_own_content(kLinux, c.url), c.linux_own) << c.url;
        EXPECT_EQ(fw::web::is_own_content(kWindows, c.url), c.windows_own) << c.url;
    }
}

// A text counts as a URL only if a valid scheme stands before its first colon: a letter, then
// letters, digits, "+", "-" or ".". So "1x:y" is a path because of its digit, "a/b:c" because of
// the slash and "index.html?next=https:..." because of the question mark, while "view-source:" is
// a scheme.
TEST(OwnContent, AWindowsPathBecomesAnOwnAddressAndAUrlStaysAsItIs) {
    struct Case {
        const char* url;
        const char* linux_address;
        const char* windows_address;
    };
    const Case cases[] = {
        {"index.html", "app://localhost/index.html", "https://app.localhost/index.html"},
        {"/index.html", "app://localhost/index.html", "https://app.localhost/index.html"},
        {"pages/offline.html", "app://localhost/pages/offline.html", "https://app.localhost/pages/offline.html"},
        {"", "app://localhost/", "https://app.localhost/"},
        // A colon after something that is no scheme leaves a path.
        {"index.html?next=https://www.nimbo.com/", "app://localhost/index.html?next=https://www.nimbo.com/",
         "https://app.localhost/index.html?next=https://www.nimbo.com/"},
        {"a/b:c", "app://localhost/a/b:c", "https://app.localhost/a/b:c"},
        {"1x:y", "app://localhost/1x:y", "https://app.localhost/1x:y"},
        // Anything with a scheme is a URL, with or without "//".
        {"https://www.nimbo.com/reminders", "https://www.nimbo.com/reminders", "https://www.nimbo.com/reminders"},
        {"app://localhost/index.html", "app://localhost/index.html", "app://localhost/index.html"},
        {"about:blank", "about:blank", "about:blank"},
        {"mailto:someone@example.org", "mailto:someone@example.org", "mailto:someone@example.org"},
        {"view-source:https://a.example/", "view-source:https://a.example/", "view-source:https://a.example/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::web::own_content_address(kLinux, c.url), c.linux_address) << c.url;
        EXPECT_EQ(fw::web::own_content_address(kWindows, c.url), c.windows_address) << c.url;
    }
}

// Ties the two functions together: if the address built from a path failed the ownership check, a
// window's own page would be treated as a foreign one.
TEST(OwnContent, AResolvedPathIsOwnContentUnderItsOrigin) {
    for (const char* path : {"index.html", "/index.html", "a/b.html?q=1#f"}) {
        EXPECT_TRUE(fw::web::is_own_content(kLinux, fw::web::own_content_address(kLinux, path))) << path;
        EXPECT_TRUE(fw::web::is_own_content(kWindows, fw::web::own_content_address(kWindows, path))) << path;
    }
}

// A web page may not take the view to a page the program answers; the program and its own pages may.
TEST(OwnContent, OnlyTheProgramAndTheOwnPagesGoToAnOwnPage) {
    struct Case {
        const char* name;
        fw::web::OwnOrigin origin;
        const char* url;
        // The address in the view before the navigation, empty when nothing has been loaded yet.
        const char* shown;
        // The address the program itself asked for, empty if there is none. It permits that one
        // address only: an ask for offline.html does not let a web page go to index.html.
        const char* asked;
        bool allowed;
    };
    const Case cases[] = {
        {"a web page to a web page", kWindows, "https://a.example/", "https://www.nimbo.com/", "", true},
        {"the first load", kWindows, "https://app.localhost/index.html", "", "", true},
        {"an own page to another", kWindows, "https://app.localhost/b.html", "https://app.localhost/a.html", "", true},
        {"the program's own ask", kWindows, "https://app.localhost/index.html", "https://www.nimbo.com/",
         "https://app.localhost/index.html", true},
        {"a web page to the loading page", kWindows, "https://app.localhost/index.html", "https://www.nimbo.com/",
         "https://www.nimbo.com/", false},
        {"a web page, asked for another own page", kWindows, "https://app.localhost/index.html",
         "https://www.nimbo.com/", "https://app.localhost/offline.html", false},
        {"a look-alike is a web page", kWindows, "https://app.localhost.evil.example/", "https://www.nimbo.com/", "",
         true},
        // A scheme of the program's own: every address of it is the program's, whatever the host.
        {"a web page to another host of the scheme", kLinux, "app://elsewhere/index.html", "https://www.nimbo.com/", "",
         false},
        {"a web page to the scheme in another case", kLinux, "APP://localhost/index.html", "https://www.nimbo.com/", "",
         false},
        {"a page of the scheme to an own page", kLinux, "app://localhost/index.html", "app://elsewhere/", "", true},
        {"a web page to the loading page", kLinux, "app://localhost/index.html", "https://www.nimbo.com/", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::web::may_load_own_page(c.origin, c.url, c.shown, c.asked), c.allowed) << c.name;
}

}  // namespace
