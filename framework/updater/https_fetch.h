#pragma once
// HTTPS downloads for the updater: https only (redirects too), a connect time-out, a stall time-out and an overall
// deadline so a dead, stalled or trickling feed cannot hold a check forever, and a size limit on every body. The
// transfer itself is framework/updater/transfer.h's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framework/result.h"
#include "framework/updater/transfer_proxy.h"

namespace fw::updater {

struct TransportOptions {
    std::chrono::seconds connect_timeout{20};
    // A transfer that moves fewer than `stall_bytes_per_second` for `stall_time` is abandoned.
    std::chrono::seconds stall_time{30};
    long stall_bytes_per_second = 1;
    // The overall deadline (framework/updater/transfer_deadline.h): a transfer may run `time_limit`, and one more
    // second for every `slowest_average_bytes_per_second` it has received. The stall rule alone lets a server
    // that sends a byte or two a second hold a check (and a package's download, the install lock) for ever; this
    // one ends such a trickle after about a minute, while a package on a slow line gets the time its size needs.
    std::chrono::seconds time_limit{60};
    std::uint64_t slowest_average_bytes_per_second = 16 * 1024;
    // Trust anchors in place of the system's (a PEM file); empty uses the system's store.
    std::string ca_file;
    // The desktop's proxy settings (framework/updater/transfer_proxy.h), asked for each transfer's URL; empty
    // asks nothing, so only the proxy environment variables count.
    ProxyLookup desktop_proxies;
    // The proxy libcurl uses, as transfer_proxy() chose it; empty leaves libcurl to the environment variables.
    std::string proxy;
    std::uint64_t max_manifest_bytes = 1u << 20;      // 1 MiB
    std::uint64_t max_package_bytes = 512ull << 20;  // 512 MiB
};

// The body of `url` (status 200 after redirects), at most `max_bytes`.
Result<std::string> fetch_text(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes);

// Writes the body of `url` to `destination`, a new file created exclusively with mode 0600.
using ChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
Result<> fetch_file(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                    const std::filesystem::path& destination, const ChunkFn& on_chunk);

}  // namespace fw::updater
