#include "tray_base/runtime.h"

#include <mutex>
#include <thread>

#include "framework/guard.h"
#include "framework/system/detached_thread.h"

namespace tray::runtime {

namespace {

std::mutex hooks_lock;
Hooks hooks;

// Returns a copy so that the lock is released before a hook runs; a hook may then block or call
// `set_hooks` itself without a deadlock.
Hooks current_hooks() {
    std::lock_guard guard(hooks_lock);
    return hooks;
}

}  // namespace

void real_sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool real_wait(std::shared_future<void> done, std::chrono::milliseconds limit) {
    return done.wait_for(limit) == std::future_status::ready;
}

bool real_start_thread(const std::string& name, std::function<void()> body) {
    return fw::start_detached_thread(name, [body = std::move(body)] { fw::guarded("[tray] thread", body); });
}

void sleep(std::chrono::milliseconds duration) {
    auto fn = current_hooks().sleep;
    fn ? fn(duration) : real_sleep(duration);
}

bool wait(std::shared_future<void> done, std::chrono::milliseconds limit) {
    auto fn = current_hooks().wait;
    return fn ? fn(std::move(done), limit) : real_wait(std::move(done), limit);
}

bool start_thread(const std::string& name, std::function<void()> body) {
    auto fn = current_hooks().start_thread;
    return fn ? fn(name, std::move(body)) : real_start_thread(name, std::move(body));
}

void set_hooks(Hooks replacement) {
    std::lock_guard guard(hooks_lock);
    hooks = std::move(replacement);
}

}  // namespace tray::runtime
