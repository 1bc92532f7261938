#include "framework/win32/services/win32_network_watch.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstdio>

#include "framework/guard.h"

namespace fw::win32 {

namespace {

class InterfaceWatch final : public NetworkWatch {
public:
    explicit InterfaceWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
    ~InterfaceWatch() override {
        // Waits for a callback that is running: after this no call reaches the object.
        if (handle_) ::CancelMibChangeNotify2(handle_);
    }

    bool start() {
        DWORD status = ::NotifyIpInterfaceChange(AF_UNSPEC, &InterfaceWatch::on_change, this, FALSE, &handle_);
        if (status == NO_ERROR) return true;
        std::fprintf(stderr, "[win32] network changes are not reported: NotifyIpInterfaceChange failed (%lu)\n",
                     static_cast<unsigned long>(status));
        handle_ = nullptr;
        return false;
    }

private:
    static void WINAPI on_change(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
        guarded("[win32] network change", [&] { static_cast<InterfaceWatch*>(context)->changed_(); });
    }

    std::function<void()> changed_;
    HANDLE handle_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkWatch> watch_network(std::function<void()> changed) {
    auto watch = std::make_unique<InterfaceWatch>(std::move(changed));
    if (!watch->start()) return nullptr;
    return watch;
}

}  // namespace fw::win32
