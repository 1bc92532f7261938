#pragma once
// Thread names show in debuggers and process listings. Defined by framework/posix/ or framework/win32/system/.
#include <string>
#include <string_view>

namespace fw {

// Names the calling thread; at most 15 bytes are kept, the most every platform can hold.
void set_thread_name(std::string_view name);

// The calling thread's name, empty when it has none.
std::string thread_name();

}  // namespace fw
