// Feed texts as log lines and message boxes show them: plain short texts unchanged, anything else quoted, escaped
// and cut.
#include <gtest/gtest.h>

#include "framework/updater/feed_text.h"

namespace {
using fw::updater::feed_text;
using fw::updater::quote_feed_text;

TEST(FeedText, PlainShortTextsStayAsTheyAre) {
    for (std::string text : {"2.0.8", "2.1.0-beta.2+build.7", "https://releases.nimbo.com/desktop/nimbo-2.0.8.tar.gz",
                             "linux-x86_64", "Grüße ✓", "", "say \"hi\" \\o/"})
        EXPECT_EQ(feed_text(text), text);
    const std::string longest(160, 'a');
    EXPECT_EQ(feed_text(longest), longest);
    const std::string wide(160, 'a');
    EXPECT_EQ(feed_text(wide + "\u00e9"), "\"" + wide + "\u2026\"") << "counted in characters, not bytes";
}

TEST(FeedText, AnythingThatCouldForgeOrFloodALineIsQuotedAndEscaped) {
    struct Case {
        const char* what;
        std::string text, shown;
    } cases[] = {
        {"a forged line", "2.0.8\n[updater] install failed: x", R"("2.0.8\n[updater] install failed: x")"},
        {"a carriage return and a tab", "a\rb\tc", R"("a\rb\tc")"},
        {"a terminal escape", "\x1b[2Jgone", R"("\x1b[2Jgone")"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), R"("a\x00b\x7f")"},
        {"a C1 control", "a\u0085b", R"("a\u0085b")"},
        {"a line separator", "a\u2028b", R"("a\u2028b")"},
        {"a right-to-left override", "2.0.8\u202egpj.exe", R"("2.0.8\u202egpj.exe")"},
        {"bytes that are not UTF-8", "a\xff\xc3(b", R"("a\xff\xc3(b")"},
        {"a cut UTF-8 sequence at the end", "ok\xe2\x9c", R"("ok\xe2\x9c")"},
        {"quotes and backslashes in quoted text", "\"\\\n", R"("\"\\\n")"},
    };
    for (const auto& c : cases) EXPECT_EQ(feed_text(c.text), c.shown) << c.what;
}

TEST(FeedText, AHugeTextBecomesOneShortLine) {
    std::string huge = "2.0.8-" + std::string(900'000, 'x') + "\n";
    auto shown = feed_text(huge);
    EXPECT_EQ(shown, "\"2.0.8-" + std::string(154, 'x') + "\u2026\"");
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    // Escapes count as the character they stand for; a text of escapes stays bounded too.
    auto escapes = quote_feed_text(std::string(10'000, '\x1b'), 8);
    EXPECT_EQ(escapes, "\"" + std::string() + R"(\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b)" + "\u2026\"");
    EXPECT_EQ(quote_feed_text("linux"), "\"linux\"");
}

}  // namespace
