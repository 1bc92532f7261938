// What the Windows URL opener hands to the shell: web, mail and phone links only, since the shell's open verb
// runs programs and opens files and shares for anything else.
#include <gtest/gtest.h>

#include <string>

#include "framework/win32/win32_facilities.h"

namespace {

// The table shows where the check draws its lines: the scheme is matched without regard to case, a
// web link needs a host, so a lone port or user name is not enough, and mailto needs something
// after the colon.
TEST(Win32UrlOpener, HandsOnlyWebMailAndPhoneLinksToTheShell) {
    struct Case {
        std::string url;
        bool opens;
    };
    // The length 22 given with the null case counts 20 characters of link, the null and the x;
    // without it the string would stop at the null and become a plain link that opens.
    const Case cases[] = {
        {"https://www.nimbo.com/help", true},
        {"HTTP://example.org", true},
        {"https://user@example.org:8443/a?b#c", true},
        {"mailto:someone@example.org", true},
        {"tel:+441234567", true},
        {"https:///no-host", false},
        {"https://:443/", false},
        {"https://user@/", false},
        {"mailto:", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"\\\\server\\share\\setup.exe", false},
        {"ms-settings:privacy", false},
        {"javascript:alert(1)", false},
        {"https://example.org/a b", false},
        {"https://example.org/\"calc.exe", false},
        {"https://example.org\\..\\calc.exe", false},
        {std::string("https://example.org/\0x", 22), false},
        {"https://example.org/\r\ncalc", false},
        {"", false},
    };
    for (const auto& [url, opens] : cases) EXPECT_EQ(fw::win32::is_default_handler_url(url), opens) << url;
}

TEST(Win32UrlOpener, RefusesWhatIsNotALinkWithoutAskingTheShell) {
    auto opener = fw::win32::make_shell_url_opener();
    // The exact message, which repeats the link, pins the refusal to the opener's own check.
    auto opened = opener->open_url("file:///C:/Windows/System32/calc.exe");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "not a web, mail or phone link: file:///C:/Windows/System32/calc.exe");
}

}  // namespace
