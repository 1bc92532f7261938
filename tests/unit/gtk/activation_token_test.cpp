/*
 * Checks a slot that keeps the latest non-empty token offered and hands it out at most once, with
 * times passed in so that no test has to wait.
 */
#include <gtest/gtest.h>

#include "framework/gtk/window/gtk_activation.h"

namespace {

using fw::gtk::ActivationTokenSlot;
using namespace std::chrono_literals;

const ActivationTokenSlot::Clock::time_point t0{};

TEST(ActivationTokenSlot, ATokenIsSpentByOnePresentation) {
    ActivationTokenSlot slot;
    EXPECT_EQ(slot.take(t0), std::nullopt);
    slot.offer("first", t0);
    slot.offer("", t0 + 1s);  // a host with nothing to give leaves the kept token alone
    slot.offer("second", t0 + 2s);
    EXPECT_EQ(slot.take(t0 + 3s), "second");
    EXPECT_EQ(slot.take(t0 + 3s), std::nullopt);
}

// The lifetime's end is inclusive: a token taken exactly kLifetime after its offer is still given,
// one second later it is not.
TEST(ActivationTokenSlot, AStaleTokenIsDroppedRatherThanSpent) {
    ActivationTokenSlot slot;
    slot.offer("old", t0);
    EXPECT_EQ(slot.take(t0 + ActivationTokenSlot::kLifetime + 1s), std::nullopt);
    slot.offer("fresh", t0 + 60s);
    EXPECT_EQ(slot.take(t0 + 60s + ActivationTokenSlot::kLifetime), "fresh");
}

}  // namespace
