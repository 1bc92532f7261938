// Background threads below the normal priority: the calling thread alone.
#include "framework/system/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_system.h"

namespace {

// Levels rather than "lowered or not", so that the test sees the lowering also when it runs below the normal
// priority itself (under nice): only a run at the very lowest priority leaves nothing to see, and it fails saying
// so rather than passing without a look.
TEST(ThreadPriority, OnlyTheCallingThreadIsLowered) {
    const int start = fw::fake::thread_priority_level();
    const bool start_lowered = fw::thread_priority_lowered();
    int before = 0, after = 0, sibling = 0;
    bool after_lowered = false;
    std::thread([&] {
        before = fw::fake::thread_priority_level();
        fw::lower_thread_priority();
        after = fw::fake::thread_priority_level();
        after_lowered = fw::thread_priority_lowered();
    }).join();
    std::thread([&] { sibling = fw::fake::thread_priority_level(); }).join();
    EXPECT_EQ(before, start) << "a new thread starts at its creator's priority";
    EXPECT_GT(after, start) << "the lowered thread runs below where it started (a run at the lowest priority "
                               "already cannot show the lowering)";
    EXPECT_TRUE(after_lowered);
    EXPECT_EQ(sibling, start);
    // The thread that started the lowered one (the test's own, which is the process's main thread: a lowering
    // by process id would hit it) keeps its priority.
    EXPECT_EQ(fw::fake::thread_priority_level(), start);
    EXPECT_EQ(fw::thread_priority_lowered(), start_lowered);
}

}  // namespace
