#include <windows.h>

#include "framework/guard.h"
#include "framework/system/thread_stack.h"

namespace fw {

namespace {

DWORD WINAPI run_body(void* parameter) {
    guarded("[nimbo] thread", *static_cast<std::function<void()>*>(parameter));
    return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    // The size is the stack's reservation, as a POSIX thread's stack size is: committed as the thread grows into it.
    HANDLE thread = ::CreateThread(nullptr, stack_bytes, run_body, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) return false;
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return true;
}

}  // namespace fw
