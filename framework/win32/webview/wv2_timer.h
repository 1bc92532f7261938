#pragma once
// A one-shot timer of the UI thread for the web view's waits (the offline page's retries, the memory given back
// while hidden). By default a thread timer of the system; a web view context may hand in its own starter, which is
// how the tests run a thirty-second wait without waiting thirty seconds. UI thread only.
#include <chrono>
#include <functional>
#include <memory>

namespace fw::wv2 {

// Starts `fire` after `delay` on the UI thread; calling the answer cancels it (harmless once it has fired).
using TimerStarter = std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> fire)>;

// The system's thread timers (SetTimer without a window).
TimerStarter system_timers();

class UiTimer {
public:
    explicit UiTimer(TimerStarter starter) : starter_(starter ? std::move(starter) : system_timers()) {}
    ~UiTimer() { stop(); }
    UiTimer(const UiTimer&) = delete;
    UiTimer& operator=(const UiTimer&) = delete;

    // Replaces a timer that is running.
    void start(std::chrono::milliseconds delay, std::function<void()> fire);
    void stop();
    bool running() const { return static_cast<bool>(cancel_); }

private:
    TimerStarter starter_;
    std::function<void()> cancel_;
    // Tells a fired callback whether this timer (and this start of it) is still the one it belongs to.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
};

}  // namespace fw::wv2
