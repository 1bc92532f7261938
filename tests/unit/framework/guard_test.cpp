/*
 * Checks how the exception guards turn whatever a callable throws into a line on stderr plus a
 * fallback value, or into an optional error text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "framework/guard.h"

namespace {

TEST(Guard, AnEscapingExceptionBecomesOneLineAndTheFallback) {
    testing::internal::CaptureStderr();
    int value = fw::guarded("[test] value", []() -> int { throw std::runtime_error("boom"); }, 7);
    bool ran = false;
    fw::guarded("[test] void", [&] {
        ran = true;
        // An int has no what() to print, which forces the branch for non-standard exceptions; a
        // void callable also needs no fallback argument.
        throw 42;
    });
    EXPECT_EQ(fw::guarded("[test] fine", [] { return 3; }, 7), 3);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(ran);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[test] value: unexpected error: boom\n[test] void: unexpected error: non-standard exception\n");
}

TEST(Guard, EscapedErrorHandsTheTextOn) {
    EXPECT_EQ(fw::escaped_error([] {}), std::nullopt);
    EXPECT_EQ(fw::escaped_error([] { throw std::invalid_argument("invalid version: x"); }), "invalid version: x");
    EXPECT_EQ(fw::escaped_error([] { throw 1; }), "unknown error");
}

}  // namespace
