/*
 * Lowers the calling thread's own priority and reports whether it is below normal; a failed query
 * counts as not lowered.
 */
#include <windows.h>

#include "framework/system/thread_priority.h"

namespace fw {

void lower_thread_priority() { (void)::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST); }

bool thread_priority_lowered() {
    int priority = ::GetThreadPriority(::GetCurrentThread());
    return priority != THREAD_PRIORITY_ERROR_RETURN && priority < THREAD_PRIORITY_NORMAL;
}

}  // namespace fw
