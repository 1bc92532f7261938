#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "framework/system/thread_priority.h"

namespace fw {

// On Linux a nice value belongs to a thread: given the thread's own id, setpriority changes that thread alone
// (the process id would name the main thread).
void lower_thread_priority() { (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19); }

bool thread_priority_lowered() {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return errno == 0 && nice > 0;
}

}  // namespace fw
