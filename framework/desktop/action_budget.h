#pragma once
// How many things a page may start on the strength of the user's own input: each press or key the backend saw
// before the page did lends the page a few uses for a short while, and without one only a few pass in a longer
// window. A page can run a loop after one click, but it cannot make clicks. Platform-free.
#include <chrono>
#include <deque>
#include <optional>

namespace fw {

using InputClock = std::chrono::steady_clock;

// What the backend knows of the user's input in a window (Window::user_input).
struct UserInput {
    // False where the backend cannot see the input that reaches the page: nothing is known either way.
    bool observed = false;
    std::optional<InputClock::time_point> last;  // the last press or key, if there was one
};

struct ActionBudgetLimits {
    int per_action = 2;                             // uses lent by one press or key
    std::chrono::milliseconds action_window{1000};  // ... within this long after it
    int without_action = 0;                         // uses with no recent press or key
    std::chrono::milliseconds quiet_window{60000};  // ... within any window this long
};

class ActionBudget {
public:
    explicit ActionBudget(ActionBudgetLimits limits) : limits_(limits) {}

    // Whether one more use may go ahead now; if so, it counts. Where the input is not observed, each
    // `action_window` lends `per_action` uses, as if the user acted once in it: the same bound a page reaches
    // with one click per window.
    bool admit(const UserInput& input, InputClock::time_point now);

private:
    bool admit_for_action(InputClock::time_point action);
    bool admit_without_action(InputClock::time_point now);

    ActionBudgetLimits limits_;
    std::optional<InputClock::time_point> counted_action_;  // the press or key the uses below belong to
    int used_for_action_ = 0;
    std::deque<InputClock::time_point> quiet_uses_;  // uses without an action, at most `without_action`
};

}  // namespace fw
