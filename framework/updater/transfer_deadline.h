#pragma once
// The overall deadline of every transfer of the updater, the same on every platform: in this process on Windows,
// in the download helper on Linux, and again in the program that watches that helper.
//
// A fixed deadline would have to be long enough for the largest package on the slowest line a user may have, and
// would then let a trickling feed hold a check for that long. A deadline taken from the announced length would
// let a server announce the largest size and then trickle. So the allowance grows with what has actually
// arrived: `time_limit` for the answer to start and a small body to come (a feed is a few hundred bytes), plus one
// second for every `slowest_average_bytes_per_second` received. A transfer that keeps up that average on the whole
// never meets the deadline; one that falls below it for good (two bytes a second, say) ends soon after
// `time_limit`. With the defaults: 60 s for the feed; a 40 MiB package may take 60 s + 42 min (a 128 kbit/s line).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "framework/updater/https_fetch.h"

namespace fw::updater {

// How long a transfer that has received `received` bytes of its body may have run.
inline std::chrono::milliseconds allowed_transfer_time(const TransportOptions& options, std::uint64_t received) {
    // Far beyond any transfer (some 35,000 years) and far from overflowing a duration: what hostile numbers give.
    constexpr std::uint64_t ceiling = std::uint64_t{1} << 50;
    const auto limit = options.time_limit.count();
    const std::uint64_t base =
        limit <= 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(limit), ceiling / 1000) * 1000;
    const std::uint64_t rate = options.slowest_average_bytes_per_second;
    std::uint64_t earned = 0;  // with no rate, the size earns nothing
    if (rate > 0) {
        const std::uint64_t whole = received / rate;
        earned = whole >= ceiling / 1000
                     ? ceiling
                     : whole * 1000 + static_cast<std::uint64_t>(static_cast<double>(received % rate) * 1000.0 /
                                                                 static_cast<double>(rate));
    }
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ceiling, base + earned)));
}

// Whether a transfer that has run `elapsed` and received `received` bytes is past its deadline.
inline bool past_transfer_deadline(const TransportOptions& options, std::chrono::steady_clock::duration elapsed,
                                   std::uint64_t received) {
    return elapsed > allowed_transfer_time(options, received);
}

// The reason a transfer past its deadline gives: "timed out (not finished within 61 s; 140 bytes received)".
inline std::string deadline_reason(const TransportOptions& options, std::uint64_t received) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(allowed_transfer_time(options, received));
    return "timed out (not finished within " + std::to_string(seconds.count()) + " s; " + std::to_string(received) +
           " bytes received)";
}

}  // namespace fw::updater
