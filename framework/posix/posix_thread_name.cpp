#include <pthread.h>

#include "framework/system/thread_name.h"

namespace fw {

void set_thread_name(std::string_view name) {
    // The kernel keeps at most 15 bytes.
    pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

std::string thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace fw
