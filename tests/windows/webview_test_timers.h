#pragma once
// What the comfort tests of the web view share: timers the test starts and fires itself (so no test waits for the
// time a timer names), a pump with a generous deadline, and the stand-in's log read line by line.
#include <functional>
#include <memory>
#include <vector>

#include "tests/windows/webview_harness.h"

namespace wv2_test {

using std::chrono::milliseconds;

// The web view's timers, started and fired by the test.
struct Timers {
    struct Timer {
        milliseconds delay;
        std::function<void()> fire;
        bool done = false;
    };
    std::vector<std::shared_ptr<Timer>> all;

    fw::wv2::TimerStarter starter() {
        return [this](milliseconds delay, std::function<void()> fire) -> std::function<void()> {
            auto timer = std::make_shared<Timer>(Timer{delay, std::move(fire)});
            all.push_back(timer);
            return [timer] { timer->done = true; };
        };
    }
    std::vector<milliseconds> pending() const {
        std::vector<milliseconds> delays;
        for (const auto& timer : all)
            if (!timer->done) delays.push_back(timer->delay);
        return delays;
    }
    // Fires the one pending timer (there must be exactly one).
    void fire() {
        std::shared_ptr<Timer> next;
        for (const auto& timer : all)
            if (!timer->done) {
                ASSERT_FALSE(next) << "more than one timer pending";
                next = timer;
            }
        ASSERT_TRUE(next) << "no timer pending";
        next->done = true;
        next->fire();
    }
};

template <class Done>
inline bool pump_until(Harness& ui, Done done, std::chrono::milliseconds deadline = 20s) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ui.pump();
        ::Sleep(2);
    }
    return true;
}

inline long count_lines(const std::string& line) {
    long count = 0;
    for (const auto& each : standin_log()) count += each == line ? 1 : 0;
    return count;
}

}  // namespace wv2_test
