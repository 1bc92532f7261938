#pragma once
// Work that needs a larger stack than the system gives the main thread (the program's configuration, assembled from
// the embedded page, the icons and the permission table) runs on a thread of its own, made with the stack it asks
// for, and the caller waits for it. Defined by framework/posix/ or framework/win32/system/.
#include <cstddef>
#include <functional>

namespace fw {

// Runs `body` on a new thread with a stack of `stack_bytes` and returns once it has ended; an exception escaping
// `body` becomes one line on standard error. False when the system gives no such thread; `body` is then not run.
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace fw
