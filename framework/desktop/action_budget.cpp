#include "framework/desktop/action_budget.h"

namespace fw {

bool ActionBudget::admit_for_action(InputClock::time_point action) {
    if (counted_action_ != action) {
        counted_action_ = action;
        used_for_action_ = 0;
    }
    if (used_for_action_ >= limits_.per_action) return false;
    ++used_for_action_;
    return true;
}

bool ActionBudget::admit_without_action(InputClock::time_point now) {
    while (!quiet_uses_.empty() && (now - quiet_uses_.front() >= limits_.quiet_window || now < quiet_uses_.front()))
        quiet_uses_.pop_front();
    if (int(quiet_uses_.size()) >= limits_.without_action) return false;
    quiet_uses_.push_back(now);
    return true;
}

bool ActionBudget::admit(const UserInput& input, InputClock::time_point now) {
    if (!input.observed) {
        // One lent action per window, starting at the first use in it.
        auto window_start = counted_action_ && now >= *counted_action_ && now - *counted_action_ < limits_.action_window
                                ? *counted_action_
                                : now;
        return admit_for_action(window_start);
    }
    // An input stamped after `now` (clocks read on two threads) counts as now; a stale one lends nothing.
    if (input.last && now - *input.last < limits_.action_window) return admit_for_action(*input.last);
    return admit_without_action(now);
}

}  // namespace fw
