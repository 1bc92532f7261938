#pragma once
// When a window hidden in the tray gives its web engine's memory back, and when it takes it back again. A plain
// record and three steps, shared by every backend: the backend owns the timer and the engine calls, this decides
// which of them run. UI thread only.
#include <chrono>
#include <optional>

namespace fw {

// How long a window stays hidden before the engine is asked to release memory. Closing to the tray and opening
// again a moment later (to read one reminder, say) should not pay for warming the caches up again; a window
// still hidden after half a minute is being left in the tray.
inline constexpr std::chrono::seconds hidden_release_delay{30};
// While the window stays hidden the release is made again at this interval: the page's timers and polls fill
// the engine's caches and heaps again, and a release costs a few milliseconds of work.
inline constexpr std::chrono::seconds hidden_release_interval{60};

struct HiddenRelease {
    bool hidden = false;
    bool released = false;
    // Counts hide periods, so that the timer of a period that has ended (hidden, shown, hidden again) finds
    // itself stale instead of releasing early.
    unsigned period = 0;
};

// The window went hidden: the period a new timer must name, or nothing when it was hidden already (the timer
// that is running stays).
std::optional<unsigned> hidden_release_on_hide(HiddenRelease& state);

// The timer of `period` fired: whether to release now, that is while the window is still hidden in that period.
bool hidden_release_due(HiddenRelease& state, unsigned period);

// The window is shown again: whether what the release changed must be undone now.
bool hidden_release_on_show(HiddenRelease& state);

}  // namespace fw
