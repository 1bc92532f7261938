#include "framework/desktop/appearance.h"
#include "framework/web/origins.h"

#include <gtest/gtest.h>

#include "framework/desktop/reconnect.h"

namespace {

TEST(WebOrigin, NormalisesWhatABrowserTreatsAsOneOrigin) {
    struct Case {
        const char* url;
        std::optional<std::string> origin;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/reminders", "https://www.nimbo.com"},
        {"HTTPS://WWW.Nimbo.COM:443/x?y#z", "https://www.nimbo.com"},
        {"https://www.nimbo.com.:443", "https://www.nimbo.com"},
        {"https://user:pass@www.nimbo.com/", "https://www.nimbo.com"},
        {"https://www.nimbo.com:8443/", "https://www.nimbo.com:8443"},
        {"http://www.nimbo.com:80/", "http://www.nimbo.com"},
        {"http://www.nimbo.com:443/", "http://www.nimbo.com:443"},
        {"https://[::1]:8080/", "https://[::1]:8080"},
        {"https://www.nimbo.com?x", "https://www.nimbo.com"},
        // No origin to grant anything to.
        {"app://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://www.nimbo.com:x/", std::nullopt},
        {"https://www.nimbo.com:123456/", std::nullopt},
        {"https://www.nimbo.com\\@evil.example/", std::nullopt},
        {"https://www.nimbo.com @evil.example/", std::nullopt},
        {"https://[::1/", std::nullopt},
        // Texts that readers take different ways name no origin at all, rather than the one a loose reading
        // would pick: two "@", a port with leading zeros (octal to some) or beyond 65535, bytes beyond ASCII,
        // a host that is a dot alone.
        {"https://a@www.nimbo.com@evil.example/", std::nullopt},
        {"https://www.nimbo.com:0443/", std::nullopt},
        {"https://www.nimbo.com:99999/", std::nullopt},
        {"https://www.nimbo.com\xC2\xA0/", std::nullopt},
        {"https://./", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::web_origin(c.url), c.origin) << c.url;
}

TEST(WebOrigin, OnlyListedOriginsMayNotify) {
    const std::vector<std::string> origins = {"https://www.nimbo.com", "https://www.nimbo.com.cn"};
    EXPECT_TRUE(fw::origin_listed("https://www.nimbo.com/reminders", origins));
    EXPECT_TRUE(fw::origin_listed("https://WWW.NIMBO.COM.CN/reminders/today", origins));
    // Look-alikes, other schemes and ports, and the service's other hosts are different origins.
    for (const char* url : {"http://www.nimbo.com/reminders", "https://www.nimbo.com:8443/", "https://nimbo.com/",
                            "https://www.nimbo.com.evil.example/", "https://evil.example/?https://www.nimbo.com",
                            "https://evil.example/#https://www.nimbo.com", "https://www.nimbo.com@evil.example/",
                            "https://signin.nimboid.com/", ""})
        EXPECT_FALSE(fw::origin_listed(url, origins)) << url;
    EXPECT_FALSE(fw::origin_listed("https://www.nimbo.com/", {}));
}

TEST(Appearance, ThePortalDecidesWhenItHasAPreference) {
    struct Case {
        fw::AppearanceSources sources;
        bool dark;
    };
    const Case cases[] = {
        {{1u, false, "Adwaita"}, true},
        {{2u, true, "Adwaita-dark"}, false},  // an explicit light choice wins over the theme
        {{0u, false, "Adwaita"}, false},      // no preference: the toolkit's settings decide
        {{0u, true, "Adwaita"}, true},
        {{std::nullopt, false, "Adwaita-dark"}, true},
        {{std::nullopt, false, "Adwaita:dark"}, true},
        {{std::nullopt, false, "Arc-Dark"}, true},
        {{std::nullopt, false, "Darkroom"}, false},
        {{std::nullopt, false, ""}, false},
        {{7u, false, "Adwaita"}, false},  // an unknown value is no preference
        // The system's own setting (Windows' app theme) decides alone where there is one.
        {{std::nullopt, false, "", true}, true},
        {{std::nullopt, true, "Adwaita-dark", false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::prefers_dark(c.sources), c.dark)
            << c.sources.portal_color_scheme.value_or(99) << " " << c.sources.theme_name;
}

TEST(Reconnect, BacksOffGentlyUpToAMinute) {
    using std::chrono::seconds;
    EXPECT_EQ(fw::reconnect_delay(0), seconds(2));
    EXPECT_EQ(fw::reconnect_delay(1), seconds(4));
    EXPECT_EQ(fw::reconnect_delay(4), seconds(32));
    EXPECT_EQ(fw::reconnect_delay(5), seconds(60));
    EXPECT_EQ(fw::reconnect_delay(1000000), seconds(60));  // no overflow however long the outage
}

}  // namespace
