#include <pthread.h>

#include "framework/guard.h"
#include "framework/system/thread_stack.h"

namespace fw {

namespace {

void* run_body(void* raw) {
    guarded("[nimbo] thread", *static_cast<std::function<void()>*>(raw));
    return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
    pthread_t thread;
    bool created = sized && pthread_create(&thread, &attributes, run_body, &body) == 0;
    pthread_attr_destroy(&attributes);
    if (!created) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace fw
