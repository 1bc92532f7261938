#include "framework/desktop/web_process_recovery.h"

#include <algorithm>

namespace fw {

std::chrono::milliseconds web_process_wait(unsigned ends_in_a_row) {
    if (ends_in_a_row <= 1) return std::chrono::milliseconds{0};
    auto wait = web_process_first_wait;
    for (unsigned i = 2; i < ends_in_a_row && wait < web_process_max_wait; ++i) wait *= 2;
    return std::min(wait, web_process_max_wait);
}

std::optional<std::chrono::milliseconds> web_process_ended(WebProcessRecovery& state, RecoveryClock::time_point now) {
    if (state.reload_pending) return std::nullopt;
    if (state.reloaded_at && now - *state.reloaded_at >= web_process_stable_after) state.ends_in_a_row = 0;
    // Saturates instead of wrapping round to an immediate reload after four billion ends.
    if (state.ends_in_a_row < 64) ++state.ends_in_a_row;
    state.reload_pending = true;
    return web_process_wait(state.ends_in_a_row);
}

bool web_process_reload_due(WebProcessRecovery& state, RecoveryClock::time_point now) {
    if (!state.reload_pending) return false;
    state.reload_pending = false;
    state.reloaded_at = now;
    return true;
}

bool web_process_load_started(WebProcessRecovery& state, RecoveryClock::time_point now) {
    if (!state.reload_pending) return false;
    state.reload_pending = false;
    state.reloaded_at = now;
    return true;
}

}  // namespace fw
