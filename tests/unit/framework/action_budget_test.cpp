// What a page may start on the strength of the user's presses and keys, on an injected clock.
#include "framework/desktop/action_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = fw::InputClock;

const Clock::time_point kStart{std::chrono::hours(3)};

// One attempt: when (after kStart), the last press the backend saw (after kStart; none when absent), and whether
// the attempt may go ahead.
struct Attempt {
    std::chrono::milliseconds at;
    std::optional<std::chrono::milliseconds> press;
    bool admitted;
};

struct Case {
    const char* name;
    fw::ActionBudgetLimits limits;
    bool observed;
    std::vector<Attempt> attempts;
};

TEST(ActionBudget, UsesAreLentByPressesAndAFewPassWithoutOne) {
    const fw::ActionBudgetLimits tabs{2, 1000ms, 0, 60000ms};
    const fw::ActionBudgetLimits downloads{3, 10000ms, 2, 60000ms};
    const std::vector<Case> cases = {
        {"two per press, the loop's rest refused", tabs, true,
         {{10ms, 0ms, true}, {11ms, 0ms, true}, {12ms, 0ms, false}, {500ms, 0ms, false}}},
        {"a press lends only within its window", tabs, true, {{999ms, 0ms, true}, {1000ms, 0ms, false}}},
        {"each new press lends anew", tabs, true,
         {{10ms, 0ms, true}, {20ms, 0ms, true}, {30ms, 0ms, false}, {2000ms, 1990ms, true}, {2001ms, 1990ms, true},
          {2002ms, 1990ms, false}}},
        {"no press at all: nothing", tabs, true, {{0ms, std::nullopt, false}, {90000ms, std::nullopt, false}}},
        {"a press stamped just after the attempt still counts", tabs, true, {{100ms, 105ms, true}}},
        {"without a press, a few per quiet window", downloads, true,
         {{0ms, std::nullopt, true}, {1000ms, std::nullopt, true}, {2000ms, std::nullopt, false},
          {59999ms, std::nullopt, false}, {60000ms, std::nullopt, true}, {60500ms, std::nullopt, false},
          {61000ms, std::nullopt, true}}},
        {"a stale press counts as none", downloads, true,
         {{0ms, 0ms, true}, {20000ms, 0ms, true}, {20001ms, 0ms, true}, {20002ms, 0ms, false}}},
        {"the allowance of a press is not topped up by the quiet one", downloads, true,
         {{0ms, 0ms, true}, {1ms, 0ms, true}, {2ms, 0ms, true}, {3ms, 0ms, false}}},
        {"input not observed: one lent press per window", tabs, false,
         {{0ms, std::nullopt, true}, {10ms, std::nullopt, true}, {20ms, std::nullopt, false},
          {999ms, std::nullopt, false}, {1000ms, std::nullopt, true}, {1001ms, std::nullopt, true},
          {1002ms, std::nullopt, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw::ActionBudget budget(c.limits);
        for (const auto& attempt : c.attempts) {
            fw::UserInput input{c.observed, std::nullopt};
            if (attempt.press) input.last = kStart + *attempt.press;
            EXPECT_EQ(budget.admit(input, kStart + attempt.at), attempt.admitted) << "at " << attempt.at.count();
        }
    }
}

}  // namespace
