#pragma once
// Windows' word that the network changed (an interface came up or went down, an address was added): what an
// offline page waits for to try its page at once instead of at its next retry.
#include <functional>
#include <memory>

namespace fw::win32 {

class NetworkWatch {
public:
    virtual ~NetworkWatch() = default;
};

// `changed` runs on a thread of the system's, once per change; the watch ends with the object. Nothing when the
// system refuses the registration (one line then).
std::unique_ptr<NetworkWatch> watch_network(std::function<void()> changed);

}  // namespace fw::win32
