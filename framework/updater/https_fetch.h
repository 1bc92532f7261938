#pragma once
// HTTPS downloads for the updater: https only (redirects too), a connect time-out and a stall time-out so a dead
// or stalled feed cannot hold a check forever, and a size limit on every body. The transfer itself is
// framework/updater/transfer.h's.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framework/result.h"

namespace fw::updater {

struct TransportOptions {
    std::chrono::seconds connect_timeout{20};
    // A transfer that moves fewer than `stall_bytes_per_second` for `stall_time` is abandoned.
    std::chrono::seconds stall_time{30};
    long stall_bytes_per_second = 1;
    // Trust anchors in place of the system's (a PEM file); empty uses the system's store.
    std::string ca_file;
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
