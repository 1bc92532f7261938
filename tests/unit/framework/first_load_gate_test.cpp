// The loading page's hold on the first navigation: sequences of engine events as the backends feed them, on an
// injected clock, with what the backend loads after each step and when its timer must fire next.
#include "framework/web/first_load_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fw::FirstLoadClock;

// One step: "begin", "go <url>" (a navigation is asked for), "ended" / "ended hidden" (the load ended with a frame
// to await or none), "painted", "timer", "process" (the web process ended) or "drop".
struct Step {
    std::string event;
    // Counted from the test's base time. Steps whose call takes no time, such as "painted", use it
    // only as a note to the reader.
    int at_ms = 0;
    std::string loads = "";  // what the backend loads now ("": nothing)
    int deadline_ms = -2;    // the timer's next deadline after the step (-1: none; -2: not checked)
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Compared with the gate's waiting flag after the last step, which tells a navigation still
    // held from one that was lost.
    bool waiting_at_end;
};

// Each case runs on a gate of its own, with the loop below in the backend's place. Two caps are at
// work: the paint wait counts from the load end, the overall limit from the first navigation held,
// and the earlier one sets the deadline. With A held at 100 and the load ended at 300, the
// deadline moves from 100 + limit to 300 + paint.
TEST(FirstLoadGate, TheLatestNavigationGoesAtTheLoadEndAndFirstFrameOrAtTheFirstCapThatComes) {
    // The caps in the table's milliseconds.
    constexpr int paint = int(fw::first_paint_wait.count());
    // The cast brings the limit to milliseconds whatever unit it is declared in, so that it can be
    // added to the steps' times.
    constexpr int limit = int(std::chrono::milliseconds(fw::first_load_hold_limit).count());
    // The rows rely on how the two caps compare. A load end at limit - 500 is expected to leave
    // the deadline at limit, which holds only if the paint wait is at least 500 ms. A load end at
    // 1000 with A held at 100 expects 1000 + paint, so the limit must be at least 900 ms longer
    // than the paint wait. Changing either constant can therefore break rows although the gate is
    // right.
    const std::vector<Case> cases = {
        {"nothing waits before the loading page is asked for", {{"go A", 0, "A", -1}}, false},
        {"a frame painted before the load end lets the navigation go at that end",
         {{"begin"}, {"go A", 100, "", 100 + limit}, {"painted", 200, "", 100 + limit}, {"ended", 300, "A", -1}},
         false},
        {"the load end waits for the first frame, then it goes",
         {{"begin"}, {"go A", 100, "", 100 + limit}, {"ended", 300, "", 300 + paint}, {"painted", 400, "A", -1}},
         false},
        {"the latest wins, and the cap counts from the first one held",
         {{"begin"}, {"go A", 100, "", 100 + limit}, {"go B", 900, "", 100 + limit}, {"ended hidden", 1000, "B", -1}},
         false},
        {"a hidden window's page is not drawn: the navigation goes at the load end",
         {{"begin"}, {"go A", 100}, {"ended hidden", 300, "A", -1}},
         false},
        {"a frame that never comes is waited for a while after the load end",
         {{"begin"},
          {"go A", 100},
          {"ended", 1000, "", 1000 + paint},
          {"timer", 1000 + paint - 1, "", 1000 + paint},
          {"timer", 1000 + paint, "A", -1}},
         false},
        {"a load end that never comes is waited for up to the cap",
         {{"begin"}, {"go A", 100}, {"timer", 100 + limit - 1, "", 100 + limit}, {"timer", 100 + limit, "A", -1}},
         false},
        {"the paint wait does not outlast the overall cap",
         {{"begin"}, {"go A", 0}, {"ended", limit - 500, "", limit}, {"timer", limit, "A", -1}},
         false},
        {"an ended web process lets the navigation go, and later ones go at once",
         {{"begin"}, {"go A", 100}, {"process", 200, "A", -1}, {"ended", 300, "", -1}, {"go B", 400, "B", -1}},
         false},
        {"an ended web process with nothing held ends the wait",
         {{"begin"}, {"process", 100, "", -1}, {"go A", 200, "A", -1}},
         false},
        {"a load end with nothing held ends the wait",
         {{"begin"}, {"ended hidden", 100, "", -1}, {"go A", 200, "A", -1}},
         false},
        {"with nothing held no timer runs until the load end, then the paint wait ends the wait",
         {{"begin", 0, "", -1}, {"ended", 100, "", 100 + paint}, {"timer", 100 + paint, "", -1}, {"go A", 2000, "A"}},
         false},
        {"a second load end or a late frame changes nothing once the wait is over",
         {{"begin"}, {"go A", 0}, {"ended hidden", 100, "A"}, {"ended", 200, "", -1}, {"painted", 300, "", -1}},
         false},
        {"a closing web view drops what waited",
         {{"begin"}, {"go A", 100}, {"drop", 200, "", -1}, {"ended hidden", 300, "", -1}, {"go B", 400, "B"}},
         false},
        {"the wait goes on while no end has come", {{"begin"}, {"go A", 100}, {"painted", 200, "", 100 + limit}}, true},
    };
    // An hour past the clock's zero, so that no expected deadline equals a default-constructed
    // time point.
    const auto base = FirstLoadClock::time_point{} + 1h;
    for (const auto& c : cases) {
        fw::FirstLoadGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            const auto now = base + std::chrono::milliseconds(step.at_ms);
            // Stays empty for "begin" and "drop", whose calls hand nothing back to load.
            std::optional<std::string> loads;
            if (step.event == "begin") {
                fw::first_load_begin(gate);
            } else if (step.event.starts_with("go ")) {
                auto url = step.event.substr(3);
                // True means that the gate has kept the URL and will hand it back from a later
                // call. On false the caller has to load it at once, as a backend would.
                if (!fw::first_load_hold(gate, url, now)) loads = url;
            } else if (step.event == "ended" || step.event == "ended hidden") {
                // The flag says whether a frame is still to be awaited. For a hidden window it is
                // false, and a held URL comes back from this very call.
                loads = fw::first_load_ended(gate, step.event == "ended", now);
            } else if (step.event == "painted") {
                loads = fw::first_load_painted(gate);
            } else if (step.event == "timer") {
                // The gate compares the time itself: a timer that fires 1 ms early gets nothing
                // and leaves the deadline where it was.
                loads = fw::first_load_timer(gate, now);
            } else if (step.event == "process") {
                loads = fw::first_load_process_ended(gate);
            } else if (step.event == "drop") {
                fw::first_load_drop(gate);
            } else {
                // A misspelt event ends the test here instead of passing as a step that did
                // nothing.
                FAIL() << "unknown step " << step.event;
            }
            const std::string where = std::string(c.name) + ", step " + std::to_string(i + 1) + " (" + step.event + ")";
            EXPECT_EQ(loads.value_or(""), step.loads) << where;
            // Rows that leave the deadline out skip the check below, so anything that must run for
            // every step belongs above this line.
            if (step.deadline_ms == -2) continue;
            auto deadline = fw::first_load_deadline(gate);
            auto expected = step.deadline_ms == -1 ? std::nullopt
                                                   : std::optional(base + std::chrono::milliseconds(step.deadline_ms));
            EXPECT_EQ(deadline, expected) << where;
        }
        EXPECT_EQ(gate.waiting, c.waiting_at_end) << c.name;
    }
}

// The gate is begun again for a web view that starts anew: nothing of the last wait carries over.
TEST(FirstLoadGate, BeginningAgainForgetsTheLastWait) {
    const auto now = FirstLoadClock::time_point{} + 1h;
    fw::FirstLoadGate gate;
    fw::first_load_begin(gate);
    EXPECT_TRUE(fw::first_load_hold(gate, "A", now));
    // The frame comes before any load end, so it releases nothing yet, but the gate has taken note
    // of it.
    EXPECT_FALSE(fw::first_load_painted(gate));
    fw::first_load_drop(gate);
    fw::first_load_begin(gate);
    // The second begin is what makes the gate hold again: after a drop alone, a navigation would
    // go at once.
    EXPECT_TRUE(fw::first_load_hold(gate, "B", now + 1s));
    // Had the frame of the first wait been remembered, B would be released here instead of at its
    // own page's frame below.
    EXPECT_FALSE(fw::first_load_ended(gate, true, now + 2s)) << "the earlier frame does not count for this page";
    EXPECT_EQ(fw::first_load_painted(gate), "B");
}

}  // namespace
