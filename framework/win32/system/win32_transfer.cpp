#include "framework/updater/transfer.h"

namespace fw::updater {

// On Windows the transfer runs in the program itself: its TLS is the system's (Schannel), already mapped.
Result<> transfer(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                  const TransferSink& sink) {
    auto through = options;
    if (through.proxy.empty()) through.proxy = transfer_proxy(url, options.desktop_proxies);
    return curl_transfer(url, through, max_bytes, sink);
}

}  // namespace fw::updater
