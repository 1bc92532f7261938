#pragma once
// Background work that nobody waits for (the periodic update check) runs below the normal priority, so that on a
// machine with few cores it takes the processor only when the window, the engine's processes and the desktop do
// not want it: the first check starts at once, and the first frame does not wait for its TLS set-up. Defined by
// framework/posix/ or framework/win32/system/.

namespace fw {

// Lowers the calling thread's priority to the lowest the system gives an ordinary program; other threads keep
// theirs.
void lower_thread_priority();

// Whether the calling thread runs below the normal priority.
bool thread_priority_lowered();

}  // namespace fw
