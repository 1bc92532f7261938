// Work on a thread made with the stack it asks for: the call returns once the work has ended, the stack is as
// large as asked (more than the system's default for new threads on Windows, 1 MiB), and an exception escaping
// the work stays on its thread.
#include "framework/system/thread_stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::size_t requested = 8 * 1024 * 1024;

// Fills a local array of `bytes` and reads it back: a stack smaller than that ends the process.
[[gnu::noinline]] unsigned fill_stack(std::size_t fill) {
    constexpr std::size_t bytes = 6 * 1024 * 1024;
    volatile unsigned char block[bytes];
    for (std::size_t i = bytes; i-- > 0;) block[i] = static_cast<unsigned char>(i + fill);
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; i += 4096) sum += block[i];
    return sum;
}

TEST(ThreadWithStack, RunsTheWorkOnAnotherThreadAndWaitsForIt) {
    auto caller = std::this_thread::get_id();
    std::thread::id worker;
    bool finished = false;
    ASSERT_TRUE(fw::run_on_thread_with_stack(requested, [&] {
        worker = std::this_thread::get_id();
        std::this_thread::yield();
        finished = true;
    }));
    EXPECT_TRUE(finished);  // read after the call: it returned only once the work had ended
    EXPECT_NE(worker, caller);
}

TEST(ThreadWithStack, GivesTheStackItWasAskedFor) {
    unsigned sum = 0;
    ASSERT_TRUE(fw::run_on_thread_with_stack(requested, [&] { sum = fill_stack(1); }));
    EXPECT_NE(sum, 0u);
}

TEST(ThreadWithStack, AnEscapingExceptionStaysOnItsThread) {
    bool ran = false;
    testing::internal::CaptureStderr();
    bool started = fw::run_on_thread_with_stack(requested, [&] {
        ran = true;
        throw std::runtime_error("the work failed");
    });
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(started);
    EXPECT_TRUE(ran);
    EXPECT_NE(err.find("the work failed"), std::string::npos) << err;
}

}  // namespace
