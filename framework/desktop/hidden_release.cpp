#include "framework/desktop/hidden_release.h"

namespace fw {

std::optional<unsigned> hidden_release_on_hide(HiddenRelease& state) {
    if (state.hidden) return std::nullopt;
    state.hidden = true;
    return ++state.period;
}

bool hidden_release_due(HiddenRelease& state, unsigned period) {
    if (!state.hidden || period != state.period) return false;
    state.released = true;
    return true;
}

bool hidden_release_on_show(HiddenRelease& state) {
    if (!state.hidden) return false;
    state.hidden = false;
    // Ends the period: a timer still pending for it is stale from now on.
    ++state.period;
    bool undo = state.released;
    state.released = false;
    return undo;
}

}  // namespace fw
