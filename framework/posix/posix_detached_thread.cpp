#include <string>
#include <system_error>
#include <thread>

#include "framework/guard.h"
#include "framework/system/detached_thread.h"
#include "framework/system/thread_name.h"

namespace fw {

bool start_detached_thread(std::string_view name, std::function<void()> body) {
    try {
        // The name is copied because the caller's view may end before the thread reads it.
        std::thread([name = std::string(name), body = std::move(body)] {
            if (!name.empty()) set_thread_name(name);
            guarded("[nimbo] thread", body);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace fw
