// Background threads below the normal priority: the calling thread alone.
#include "framework/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadPriority, OnlyTheCallingThreadIsLowered) {
    if (fw::thread_priority_lowered()) GTEST_SKIP() << "the test itself runs below the normal priority (nice)";
    bool before = true, after = false, sibling = true;
    std::thread([&] {
        before = fw::thread_priority_lowered();
        fw::lower_thread_priority();
        after = fw::thread_priority_lowered();
    }).join();
    std::thread([&] { sibling = fw::thread_priority_lowered(); }).join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    EXPECT_FALSE(sibling);
    // The thread that started the lowered one (the test's own, which is the process's main thread: a lowering
    // by process id would hit it) keeps its priority.
    EXPECT_FALSE(fw::thread_priority_lowered());
}

}  // namespace
