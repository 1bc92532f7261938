// The strict URL reader: the parts it reads, what it refuses, and the text it writes back.
#include <gtest/gtest.h>

#include "framework/web/url.h"

namespace {

// The parts compared for each text. User, port, query and fragment are left out, so cases that
// have them only check that nothing of them ends up in the host or path.
struct Parts {
    std::string scheme, host, path;
};

// An absent path reads as "/", even when a query or fragment follows the host directly. Dot
// segments are resolved in the path alone: in "/a/./b/../c" the "." is dropped and ".." takes "b"
// with it, leaving "/a/c", while "/../../x" cannot climb above the root and gives "/x". An empty
// segment, as in "/a//b/", is kept.
TEST(Url, ReadsTheSchemeHostAndPathOfAbsoluteUrls) {
    struct Case {
        std::string text;
        Parts parts;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/reminders", {"https", "www.nimbo.com", "/reminders"}},
        {"HTTPS://WWW.Nimbo.COM/A", {"https", "WWW.Nimbo.COM", "/A"}},  // the host as written
        {"https://www.nimbo.com", {"https", "www.nimbo.com", "/"}},
        {"https://www.nimbo.com?q=1", {"https", "www.nimbo.com", "/"}},
        {"https://www.nimbo.com#/a/b", {"https", "www.nimbo.com", "/"}},
        {"https://u:p@www.nimbo.com:443/x", {"https", "www.nimbo.com", "/x"}},
        {"https://www.nimbo.com:/x", {"https", "www.nimbo.com", "/x"}},
        {"https://www.nimbo.com./", {"https", "www.nimbo.com.", "/"}},
        {"https://[::1]:8080/x", {"https", "[::1]", "/x"}},
        {"app://localhost/index.html", {"app", "localhost", "/index.html"}},
        {"https://h/a/./b/../c", {"https", "h", "/a/c"}},
        {"https://h/a/b/..", {"https", "h", "/a/"}},
        {"https://h/../../x", {"https", "h", "/x"}},
        {"https://h/a//b/", {"https", "h", "/a//b/"}},
        {"https://h/%2e%2e/x", {"https", "h", "/%2e%2e/x"}},  // escapes are kept, not resolved
        {"https://h/a?b/../c#d/../e", {"https", "h", "/a"}},
        {"file:///etc/hosts", {"file", "", "/etc/hosts"}},
        {"file:/etc/hosts", {"file", "", "/etc/hosts"}},
    };
    for (const auto& c : cases) {
        auto url = fw::parse_url(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->scheme, c.parts.scheme) << c.text;
        EXPECT_EQ(url->host, c.parts.host) << c.text;
        EXPECT_EQ(url->path, c.parts.path) << c.text;
    }
}

// Several entries sit just past a limit: port 65536 is one above the highest, 256 is one above the
// highest IPv4 octet, and "080" and "04" are numbers with a leading zero. Refusal is an empty
// result, so a caller has to test it before using any part.
TEST(Url, RefusesEveryTextThatCouldBeReadTwoWays) {
    const char* refused[] = {
        "", "not a url", "about:blank", "mailto:a@nimbo.com", "javascript:alert(1)",
        "https:www.nimbo.com", "https:/www.nimbo.com/", "https:///www.nimbo.com/", "//www.nimbo.com/", "https://",
        "1https://h/",                       // a scheme starts with a letter
        "https://evil.example\\@www.nimbo.com/",  // one reader's user name is another's path
        "https://evil.example\\www.nimbo.com/", "https://h/\\x",
        "https://a@b@www.nimbo.com/", "https://a b/", "https://h/a b", "https://h/a\tb", "https://h/\x7f",
        "https://h\n/", "https://\xc3\xbcnicode.example/",
        "https://www%2enimbo.com/", "https://h!/", "https://h'/", "https://[::1/", "https://[nope]/",
        "https://h:65536/", "https://h:8a/", "https://h:+8/", "https://h:080/", "https://h:1:2/",
        "https://%zz@h/", "https://%4@h/",
        "https://0x7f.1/", "https://127.1/", "https://1.2.3.04/", "https://1.2.3.256/", "https://a.0x1/",
        "file://", "file:/", "file://host/x", "file:///x?q",
    };
    for (const char* text : refused) EXPECT_FALSE(fw::parse_url(text)) << text;
}

TEST(Url, WritesTheUrlBackWithResolvedPathsAndNoEmptyParts) {
    struct Case {
        std::string text, written;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/reminders?x=1#top", "https://www.nimbo.com/reminders?x=1#top"},
        {"HTTPS://www.nimbo.com", "https://www.nimbo.com/"},
        {"https://u:p@h:8/a/./b?q", "https://u:p@h:8/a/b?q"},
        {"https://h:/x?#", "https://h/x"},
        {"file:/etc/x", "file:///etc/x"},
    };
    for (const auto& c : cases) {
        auto url = fw::parse_url(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(fw::url_text(*url), c.written);
        // What it writes reads back the same.
        auto again = fw::parse_url(fw::url_text(*url));
        ASSERT_TRUE(again) << c.written;
        EXPECT_EQ(fw::url_text(*again), c.written);
    }
}

// The function takes a bare host, so anything that belongs to another part of a URL makes it fail:
// "a:1" has a port, "a@b" a user, "a/b" a path. An IPv6 address needs both brackets and a valid
// address between them.
TEST(Url, AHostStandsOnlyWhereItCouldInAUrl) {
    for (const char* host : {"www.nimbo.com", "www.nimbo.com.cn", "h_h", "1.2.3.4", "0.0.0.0", "a1.b2", "1a.example",
                             "[::1]", "[2001:db8::1]"})
        EXPECT_TRUE(fw::is_url_host(host)) << host;
    for (const char* host : {"", "a b", "a/b", "a@b", "a:1", "a%2eb", "[::1", "[]", "[x]", "a\\b"})
        EXPECT_FALSE(fw::is_url_host(host)) << host;
}

}  // namespace
