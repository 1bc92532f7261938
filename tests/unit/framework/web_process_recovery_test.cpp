// When a window loads its page again after the engine's process behind it ended: sequences of ends, timer
// firings and loads as a backend sees them, on a clock the test moves.
#include "framework/desktop/web_process_recovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fw::RecoveryClock;

enum class Event { end, due, load };

// One step at `at` seconds after the start. For an end, `wait` is the wait reported, in seconds (nothing: no new
// reload); for a timer firing or a load, `yes` is what the step reports.
struct Step {
    Event event;
    double at;
    std::optional<double> wait = std::nullopt;
    bool yes = false;
};

Step end(double at, std::optional<double> wait) { return {Event::end, at, wait}; }
Step due(double at, bool reload) { return {Event::due, at, std::nullopt, reload}; }
Step load(double at, bool dropped) { return {Event::load, at, std::nullopt, dropped}; }

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(WebProcessRecovery, ReloadsAtOnceThenBacksOffWhileTheProcessKeepsDying) {
    const std::vector<Case> cases = {
        {"a first end reloads at once", {end(0, 0), due(0, true)}},
        {"ends soon after each reload double the wait",
         {end(0, 0), due(0, true), end(1, 2), due(3, true), end(4, 4), due(8, true), end(9, 8), due(17, true),
          end(18, 16), due(34, true)}},
        {"a process that lived two minutes after its reload starts the series anew",
         {end(0, 0), due(0, true), end(1, 2), due(3, true), end(3 + 120, 0), due(123, true), end(124, 2)}},
        {"just under two minutes is not long enough",
         {end(0, 0), due(0, true), end(1, 2), due(3, true), end(3 + 119.9, 4)}},
        {"an end while a reload waits keeps that reload and its time",
         {end(0, 0), due(0, true), end(1, 2), end(2, std::nullopt), due(3, true), end(4, 4)}},
        {"a load that starts while a reload waits replaces it",
         {end(0, 0), due(0, true), end(1, 2), load(1.5, true), due(3, false)}},
        {"a load with no reload waiting changes nothing",
         {load(0, false), end(1, 0), due(1, true), load(2, false), end(3, 2)}},
        {"a timer that fires twice loads once", {end(0, 0), due(0, true), due(0.1, false)}},
        {"the page replaced by a load counts as loaded then, for the stability",
         {end(0, 0), due(0, true), end(1, 2), load(2, true), end(2 + 120, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw::WebProcessRecovery state;
        const auto start = RecoveryClock::time_point{} + 1000h;
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at));
            auto now = start + std::chrono::duration_cast<RecoveryClock::duration>(
                                   std::chrono::duration<double>(step.at));
            switch (step.event) {
            case Event::end: {
                auto wait = fw::web_process_ended(state, now);
                ASSERT_EQ(wait.has_value(), step.wait.has_value());
                if (wait) {
                    EXPECT_EQ(wait->count(), std::chrono::milliseconds(long(*step.wait * 1000)).count());
                }
                break;
            }
            case Event::due:
                EXPECT_EQ(fw::web_process_reload_due(state, now), step.yes);
                break;
            case Event::load:
                EXPECT_EQ(fw::web_process_load_started(state, now), step.yes);
                break;
            }
        }
    }
}

TEST(WebProcessRecovery, TheWaitIsCappedAtAMinuteHoweverLongTheSeries) {
    EXPECT_EQ(fw::web_process_wait(6), 32s);
    for (unsigned ends : {7u, 8u, 30u, 64u, 1000u, 4294967295u}) EXPECT_EQ(fw::web_process_wait(ends), 60s) << ends;

    // A page that never lives: after many ends the series neither wraps round to an immediate reload nor grows
    // past the cap.
    fw::WebProcessRecovery state;
    auto now = RecoveryClock::time_point{} + 1000h;
    for (int i = 0; i < 200; ++i) {
        auto wait = fw::web_process_ended(state, now);
        ASSERT_TRUE(wait);
        now += *wait;
        ASSERT_TRUE(fw::web_process_reload_due(state, now));
        now += 1s;
    }
    EXPECT_EQ(*fw::web_process_ended(state, now), 60s);
}

}  // namespace
