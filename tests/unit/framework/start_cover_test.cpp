// The loading page's cover over the service's view at start: sequences of the view's engine events as the backends
// feed them, on an injected clock, with whether the cover comes off at each step and when the timer must fire next.
#include "framework/web/start_cover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fw::FirstLoadClock;

// One step of the view beneath: "begin" (the loading page covers it), "commit", "ended" / "ended hidden" (a load
// ended with a frame to await or none), "painted", "timer" or "drop".
struct Step {
    std::string event;
    int at_ms = 0;
    bool lifts = false;    // the cover comes off at this step
    int deadline_ms = -2;  // the timer's next deadline after the step (-1: none; -2: not checked)
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    bool covering_at_end;
};

TEST(StartCover, ComesOffAtTheFirstFrameBeneathOrItsLoadEndOrItsCapButNeverOverNothing) {
    constexpr int paint = int(fw::first_paint_wait.count());
    constexpr int limit = int(std::chrono::milliseconds(fw::first_load_hold_limit).count());
    const std::vector<Case> cases = {
        {"a frame painted beneath lifts the cover before its load ends",
         {{"begin", 0, false, -1}, {"commit", 300, false, 300 + limit}, {"painted", 350, true, -1}},
         false},
        {"the load end waits for the first frame",
         {{"begin"}, {"commit", 300}, {"ended", 400, false, 400 + paint}, {"painted", 500, true, -1}},
         false},
        {"a hidden window draws nothing: the cover comes off at the load end",
         {{"begin"}, {"commit", 300}, {"ended hidden", 400, true, -1}},
         false},
        {"a frame that never comes is waited for a while after the load end",
         {{"begin"},
          {"commit", 300},
          {"ended", 1000, false, 1000 + paint},
          {"timer", 1000 + paint - 1, false, 1000 + paint},
          {"timer", 1000 + paint, true, -1}},
         false},
        {"a document whose load never ends comes out at the cap",
         {{"begin"}, {"commit", 100}, {"timer", 100 + limit - 1, false, 100 + limit}, {"timer", 100 + limit, true}},
         false},
        {"the paint wait does not outlast the cap",
         {{"begin"}, {"commit", 0}, {"ended", limit - 500, false, limit}, {"timer", limit, true, -1}},
         false},
        // A service that does not answer: its load fails before it shows anything. The loading page stays, and no
        // timer takes it away, however long the wait.
        {"a load that ends before showing anything keeps the cover, hidden or shown",
         {{"begin"}, {"ended hidden", 100, false, -1}, {"ended", 200, false, -1}, {"painted", 300, false, -1},
          {"timer", 100000, false, -1}},
         true},
        {"after a failed load the next one that shows something lifts it",
         {{"begin"}, {"ended", 100, false, -1}, {"commit", 5000, false, 5000 + limit}, {"painted", 5100, true}},
         false},
        {"a second document beneath keeps the first one's cap and awaits its own load end",
         {{"begin"},
          {"commit", 100},
          {"ended", 200, false, 200 + paint},
          {"commit", 300, false, 100 + limit},
          {"ended hidden", 400, true, -1}},
         false},
        {"once off, nothing puts it back or lifts it again",
         {{"begin"}, {"commit", 100}, {"painted", 200, true}, {"commit", 300, false, -1}, {"painted", 400, false},
          {"ended hidden", 500, false, -1}},
         false},
        {"a closing window drops the cover and its timer",
         {{"begin"}, {"commit", 100}, {"drop", 200, false, -1}, {"painted", 300, false, -1}},
         false},
        {"nothing lifts a cover that was never put on", {{"commit", 0, false, -1}, {"painted", 100}}, false},
    };
    const auto base = FirstLoadClock::time_point{} + 1h;
    for (const auto& c : cases) {
        fw::StartCover cover;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            const auto now = base + std::chrono::milliseconds(step.at_ms);
            bool lifts = false;
            if (step.event == "begin") {
                fw::cover_begin(cover);
            } else if (step.event == "commit") {
                lifts = fw::cover_committed(cover, now);
            } else if (step.event == "ended" || step.event == "ended hidden") {
                lifts = fw::cover_load_ended(cover, step.event == "ended", now);
            } else if (step.event == "painted") {
                lifts = fw::cover_painted(cover);
            } else if (step.event == "timer") {
                lifts = fw::cover_timer(cover, now);
            } else if (step.event == "drop") {
                fw::cover_drop(cover);
            } else {
                FAIL() << "unknown step " << step.event;
            }
            const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1) + " (" + step.event + ")";
            EXPECT_EQ(lifts, step.lifts) << where;
            if (step.deadline_ms == -2) continue;
            auto expected = step.deadline_ms == -1 ? std::nullopt
                                                   : std::optional(base + std::chrono::milliseconds(step.deadline_ms));
            EXPECT_EQ(fw::cover_deadline(cover), expected) << where;
        }
        EXPECT_EQ(cover.covering, c.covering_at_end) << c.name;
    }
}

}  // namespace
