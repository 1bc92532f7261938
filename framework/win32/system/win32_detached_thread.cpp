/*
 * Runs a callable on a new Win32 thread that nobody joins. Name and body travel in one heap block,
 * owned by the caller until CreateThread succeeds and freed by run_thread; false means the body
 * never runs.
 */
#include <windows.h>

#include <memory>
#include <new>
#include <string>

#include "framework/guard.h"
#include "framework/system/detached_thread.h"
#include "framework/system/thread_name.h"

namespace fw {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

DWORD WINAPI run_thread(void* parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    guarded("[nimbo] thread", [&] {
        if (!start->name.empty()) set_thread_name(start->name);
        start->body();
    });
    return 0;
}

}  // namespace

bool start_detached_thread(std::string_view name, std::function<void()> body) {
    std::unique_ptr<ThreadStart> start;
    try {
        start = std::make_unique<ThreadStart>(ThreadStart{std::string(name), std::move(body)});
    } catch (const std::bad_alloc&) {
        return false;
    }
    HANDLE thread = ::CreateThread(nullptr, 0, run_thread, start.get(), 0, nullptr);
    if (!thread) return false;
    // The thread may already have finished and freed the block; release only forgets the pointer
    // and does not touch it.
    start.release();  // the thread owns it now
    ::CloseHandle(thread);
    return true;
}

}  // namespace fw
