#pragma once
// The tray shell's waits and background threads, in one place so that tests can replace them and never depend
// on the wall clock.
#include <chrono>
#include <functional>
#include <future>
#include <string>

namespace tray::runtime {

using SleepFn = std::function<void(std::chrono::milliseconds)>;
// Waits for `done` at most `limit`; true when it became ready (signalled, or its sender went away).
using WaitFn = std::function<bool(std::shared_future<void> done, std::chrono::milliseconds limit)>;
// Starts `body` on a detached thread named `name` ("" for an unnamed one); false when it cannot start.
using ThreadFn = std::function<bool(const std::string& name, std::function<void()> body)>;

struct Hooks {
    SleepFn sleep;
    WaitFn wait;
    ThreadFn start_thread;
};

void sleep(std::chrono::milliseconds duration);
bool wait(std::shared_future<void> done, std::chrono::milliseconds limit);
bool start_thread(const std::string& name, std::function<void()> body);

// Replaces the real behaviour; an empty member keeps (or restores) the real one. For tests.
void set_hooks(Hooks hooks);

// The real operations, for hooks that record and then delegate.
void real_sleep(std::chrono::milliseconds duration);
bool real_wait(std::shared_future<void> done, std::chrono::milliseconds limit);
bool real_start_thread(const std::string& name, std::function<void()> body);

}  // namespace tray::runtime
