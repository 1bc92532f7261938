#pragma once
// One HTTPS transfer under the updater's rules (https only, redirects too; the connect and stall time-outs; a
// size limit on the body), its body handed to a sink piece by piece. Defined per platform: in this process
// through libcurl on Windows (framework/win32/system/), in a short-lived helper program on Linux
// (framework/posix/), so that the program that stays in the tray all day never maps the TLS library for a check
// it runs every few hours.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/result.h"
#include "framework/updater/https_fetch.h"

namespace fw::updater {

struct TransferSink {
    // Takes the next piece of the body; false (a local write error) ends the transfer.
    std::function<bool(const char* data, std::size_t size)> write;
    // The length the server announced, at most once and before the first piece; may never be called.
    std::function<void(std::uint64_t length)> length;
};

// Fails with "download: <url> is larger than the limit of <n> bytes", "download: <url>: <reason>" (a time-out's
// reason starts "timed out") or "download: <url>: HTTP status <n>"; a sink's write error ends it with a failure
// whose text the caller replaces with its own.
Result<> transfer(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                  const TransferSink& sink);

// The same through libcurl in the calling process (framework/updater/curl/, linked only where it runs).
Result<> curl_transfer(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                       const TransferSink& sink);

}  // namespace fw::updater
