// When a hidden window's engine memory is released and restored: sequences of hides, shows and timer firings as
// the backends see them, with each timer naming the period it was armed for.
#include "framework/desktop/hidden_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a sequence: "hide", "show", or "fire N" (the timer armed by the N-th hide, counting from 1, fires).
// `expect` is what the step reports: whether a timer was armed (hide), a release runs (fire) or an undo runs (show).
struct Step {
    std::string action;
    bool expect;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(HiddenRelease, ReleasesOnlyWithinTheCurrentHiddenPeriodAndUndoesOnlyWhatWasReleased) {
    const std::vector<Case> cases = {
        {"hidden long enough, then shown", {{"hide", true}, {"fire 1", true}, {"show", true}}},
        {"shown before the delay: nothing to undo", {{"hide", true}, {"show", false}, {"fire 1", false}}},
        {"a timer of an earlier period cannot release the next one early",
         {{"hide", true}, {"show", false}, {"hide", true}, {"fire 1", false}, {"fire 2", true}, {"show", true}}},
        {"hidden twice in a row keeps the first timer", {{"hide", true}, {"hide", false}, {"fire 1", true}}},
        {"while hidden, each turn of the period's timer releases again",
         {{"hide", true}, {"fire 1", true}, {"fire 1", true}, {"show", true}, {"fire 1", false}}},
        {"a show without a hide undoes nothing", {{"show", false}, {"hide", true}, {"fire 1", true}}},
        {"after an undo, a new period releases again",
         {{"hide", true}, {"fire 1", true}, {"show", true}, {"show", false}, {"hide", true}, {"fire 2", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fw::HiddenRelease state;
        std::vector<unsigned> armed;  // the period of each timer armed so far
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.action);
            if (step.action == "hide") {
                auto period = fw::hidden_release_on_hide(state);
                EXPECT_EQ(period.has_value(), step.expect);
                if (period) armed.push_back(*period);
            } else if (step.action == "show") {
                EXPECT_EQ(fw::hidden_release_on_show(state), step.expect);
            } else {
                std::size_t index = std::stoul(step.action.substr(5)) - 1;
                ASSERT_LT(index, armed.size());
                EXPECT_EQ(fw::hidden_release_due(state, armed[index]), step.expect);
            }
        }
    }
}

}  // namespace
