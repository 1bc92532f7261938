// Threads nobody joins: they run, carry their name, contain a throwing body, and keep starting when started one
// after another while the processor is busy.
#include "framework/system/detached_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/thread_name.h"

namespace {

using namespace std::chrono_literals;

// Polls rather than waiting on a condition: the check must not share the thread library's wake-ups with what it
// checks. The limit only bounds a hang; a working start takes milliseconds.
bool becomes_true(const std::atomic<bool>& flag, std::chrono::seconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(DetachedThread, RunsNamedAndContainsAnEscapingException) {
    auto thrown = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(fw::start_detached_thread("thrower", [thrown] {
        *thrown = true;
        throw std::runtime_error("the body failed");
    }));
    ASSERT_TRUE(becomes_true(*thrown));

    // The process is still here after the throw, and the next thread runs with its name.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto lock = std::make_shared<std::mutex>();
    auto name = std::make_shared<std::string>();
    ASSERT_TRUE(fw::start_detached_thread("worker-name", [ran, lock, name] {
        {
            std::lock_guard guard(*lock);
            *name = fw::thread_name();
        }
        *ran = true;
    }));
    ASSERT_TRUE(becomes_true(*ran));
    std::lock_guard guard(*lock);
    EXPECT_EQ(*name, "worker-name");
}

// Each thread is started as soon as the one before has run, so that the one before is usually still exiting: the
// case in which a runtime that recycles an exiting thread's record can leave the new thread waiting forever. Two
// busy threads keep the processor loaded, which is what makes that case frequent.
TEST(DetachedThread, BackToBackStartsUnderLoadAllRun) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
        busy.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    int failed_at = -1;
    for (int i = 0; i < 300 && failed_at < 0; ++i) {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        if (!fw::start_detached_thread(i % 2 ? "back-to-back" : "", [ran] { *ran = true; }) || !becomes_true(*ran))
            failed_at = i;
    }
    stop = true;
    for (auto& thread : busy) thread.join();
    EXPECT_EQ(failed_at, -1) << "thread " << failed_at << " never ran";
}

}  // namespace
