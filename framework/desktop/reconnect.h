#pragma once
// How long a window that could not reach its page waits before it tries again on its own: soon at first, then
// gently less often, so a long outage costs next to nothing. A change of the network starts the series anew.
#include <algorithm>
#include <chrono>

namespace fw {

inline constexpr std::chrono::seconds reconnect_first_delay{2};
inline constexpr std::chrono::seconds reconnect_max_delay{60};

// The wait before try number `attempt` (0 for the first): 2 s, 4 s, 8 s ... up to 60 s.
constexpr std::chrono::seconds reconnect_delay(unsigned attempt) {
    auto delay = reconnect_first_delay;
    for (unsigned i = 0; i < attempt && delay < reconnect_max_delay; ++i) delay *= 2;
    return std::min(delay, reconnect_max_delay);
}

}  // namespace fw
