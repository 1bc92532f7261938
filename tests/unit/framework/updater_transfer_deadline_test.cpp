// The overall deadline of the updater's transfers: what a transfer may take for what it has received.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/updater/transfer_deadline.h"

namespace {
using fw::updater::allowed_transfer_time;
using fw::updater::past_transfer_deadline;
using fw::updater::TransportOptions;
using namespace std::chrono_literals;

TEST(TransferDeadline, TheAllowanceGrowsWithWhatArrivedNotWithWhatWasAnnounced) {
    TransportOptions defaults;
    struct Case {
        const char* what;
        std::uint64_t received;
        std::chrono::milliseconds allowed;
    } cases[] = {
        {"nothing yet", 0, 60s},
        {"a feed", 900, 60s + 54ms},
        {"one second's worth", 16 * 1024, 61s},
        {"a 40 MiB package", 40ull << 20, 60s + 2560s},
        {"the largest package", 512ull << 20, 60s + 32768s},
        // A hostile count cannot overflow into a short deadline.
        {"more than there can be", UINT64_MAX, std::chrono::milliseconds(std::int64_t{1} << 50)},
    };
    for (const auto& c : cases) EXPECT_EQ(allowed_transfer_time(defaults, c.received), c.allowed) << c.what;

    // A trickle of two bytes a second: past the deadline a little after the minute, whatever it announced.
    EXPECT_FALSE(past_transfer_deadline(defaults, 59s, 118));
    EXPECT_TRUE(past_transfer_deadline(defaults, 61s, 122));
    // A package that keeps a 20 KiB/s average is never past it.
    for (auto seconds : {1, 60, 600, 6000})
        EXPECT_FALSE(past_transfer_deadline(defaults, std::chrono::seconds(seconds), seconds * 20ull * 1024))
            << seconds;
}

TEST(TransferDeadline, OptionsOutsideTheUsualRangeStayBounded) {
    TransportOptions options;
    options.slowest_average_bytes_per_second = 0;  // the size earns nothing
    EXPECT_EQ(allowed_transfer_time(options, 1ull << 30), 60s);
    options.time_limit = -5s;
    EXPECT_EQ(allowed_transfer_time(options, 1ull << 30), 0ms);
    options.time_limit = std::chrono::seconds(INT64_MAX);
    options.slowest_average_bytes_per_second = UINT64_MAX;
    EXPECT_EQ(allowed_transfer_time(options, UINT64_MAX), std::chrono::milliseconds(std::int64_t{1} << 50));
    options.time_limit = 2s;
    options.slowest_average_bytes_per_second = 3;
    EXPECT_EQ(allowed_transfer_time(options, 4), 3333ms);
}

}  // namespace
