/*
 * Fetches a body into memory or into a new file, in both cases by giving transfer() a sink that
 * receives the bytes chunk by chunk. The sinks refer to local variables, so they are valid only
 * during that call.
 */
#include "framework/updater/https_fetch.h"

#include "framework/system/file_ops.h"
#include "framework/updater/transfer.h"

namespace fw::updater {

Result<std::string> fetch_text(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes) {
    std::string body;
    TransferSink sink;
    sink.write = [&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
    };
    if (auto ok = transfer(url, options, max_bytes, sink); !ok) return fail(ok.error());
    return body;
}

Result<> fetch_file(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                    const std::filesystem::path& destination, const ChunkFn& on_chunk) {
    int fd = files::create_private(destination);
    if (fd < 0) return fail("download: cannot create " + destination.string());
    bool write_failed = false;
    std::optional<std::uint64_t> total;
    TransferSink sink;
    sink.length = [&total](std::uint64_t length) { total = length; };
    sink.write = [&](const char* data, std::size_t n) {
        write_failed = files::write_all(fd, std::string_view(data, n)) != 0;
        if (write_failed) return false;
        // `total` stays empty until the sink's length callback has run, so a progress display must
        // cope without it.
        if (on_chunk) on_chunk(n, total);
        return true;
    };
    auto ok = transfer(url, options, max_bytes, sink);
    bool closed = files::flush(fd) == 0;
    // close() stands first so that it runs even when the flush failed.
    closed = files::close(fd) == 0 && closed;
    // Tested before the transfer's own result, so a failed write is reported as such and not as an
    // aborted transfer.
    if (write_failed) return fail("download: write " + destination.string() + " failed");
    if (!ok) return ok;
    if (!closed) return fail("download: write " + destination.string() + " failed");
    return {};
}

}  // namespace fw::updater
