#pragma once
// Work that runs on a thread of its own and that nobody joins: a background task, the quit sequence, the
// before-quit hook. Defined by framework/posix/ or framework/win32/system/.
//
// On Windows these threads are the system's own rather than the C++ runtime's: the POSIX-threads layer under
// mingw-w64's std::thread hands the record of a detached thread that is still exiting to the next thread it
// creates, and that new thread can then wait forever before running anything (seen under load: in one run of
// two, one of a hundred back-to-back starts never ran). Joined threads, which exit before the next one starts,
// are not affected and stay std::thread.
#include <functional>
#include <string_view>

namespace fw {

// Runs `body` on a new thread named `name` (no name when empty); an exception escaping `body` becomes one line on
// standard error. False when the system gives no thread; `body` is then not run.
bool start_detached_thread(std::string_view name, std::function<void()> body);

}  // namespace fw
