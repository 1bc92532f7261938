// The pace of a page's notifications and the length of their texts, on an injected clock.
#include "framework/desktop/notification_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const fw::PaceClock::time_point kStart{std::chrono::hours(10)};
constexpr const char* kService = "https://www.nimbo.com";

TEST(CutText, KeepsWholeCharactersAndMarksTheCut) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"short enough", "Book the dentist", 20, "Book the dentist"},
        {"exactly the limit", "abcde", 5, "abcde"},
        {"one over: the ellipsis takes the last place", "abcdef", 5, "abcd\u2026"},
        {"two-byte letters count once", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 5, "\u00e9\u00e9\u00e9\u00e9\u2026"},
        {"a cut never splits a four-byte character", "\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
        {"bytes that are not UTF-8 become a replacement",
         "a\xff"
         "b\xc3",
         10,
         "a\uFFFD"
         "b\uFFFD"},
        {"an overlong form is no character", "\xc0\xaf", 10, "\uFFFD\uFFFD"},
        {"a surrogate's form is no character", "\xed\xa0\x80", 10, "\uFFFD\uFFFD\uFFFD"},
        {"nothing allowed", "abc", 0, ""},
        {"empty", "", 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::cut_text(c.text, c.limit), c.kept) << c.name;

    // The storm's body: 100,000 characters of which the desktop gets the limit.
    auto body = fw::cut_text(std::string(100'000, 'x'), fw::notification_body_limit);
    EXPECT_EQ(body, std::string(fw::notification_body_limit - 1, 'x') + "\u2026");
}

TEST(NotificationPace, ABurstThenOneSlotPerRefill) {
    fw::NotificationPace pace({3, 4000ms});
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pace.admit(kService, kStart)) << i;
    EXPECT_FALSE(pace.admit(kService, kStart));
    EXPECT_FALSE(pace.admit(kService, kStart + 3999ms));
    EXPECT_EQ(pace.next_slot(kService, kStart + 1000ms), kStart + 4000ms);
    EXPECT_TRUE(pace.admit(kService, kStart + 4000ms));
    EXPECT_FALSE(pace.admit(kService, kStart + 4000ms));
    // A page that keeps trying all along gets one per refill, never a new burst.
    int shown = 0;
    for (auto t = kStart + 4001ms; t < kStart + 60s; t += 100ms) shown += pace.admit(kService, t);
    EXPECT_EQ(shown, 13);  // at 8 s, 12 s ... 56 s
    // Quiet for long enough, the whole burst is there again, and no more.
    auto later = kStart + 10min;
    EXPECT_EQ(pace.next_slot(kService, later), later);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pace.admit(kService, later)) << i;
    EXPECT_FALSE(pace.admit(kService, later));
}

TEST(NotificationPace, OriginsHaveTheirOwnPaceAndAClockGoingBackGivesNothing) {
    fw::NotificationPace pace({2, 5000ms});
    EXPECT_TRUE(pace.admit(kService, kStart));
    EXPECT_TRUE(pace.admit(kService, kStart));
    EXPECT_FALSE(pace.admit(kService, kStart));
    EXPECT_TRUE(pace.admit("https://www.nimbo.com.cn", kStart)) << "another origin is not held back";
    EXPECT_FALSE(pace.admit(kService, kStart - 1h));
    EXPECT_FALSE(pace.admit(kService, kStart + 4999ms)) << "the clock's step back refilled nothing";
    EXPECT_TRUE(pace.admit(kService, kStart + 5000ms));
}

}  // namespace
