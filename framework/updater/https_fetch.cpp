/*
 * Downloads an https URL through libcurl into a string or a new file. Both entry points fill a
 * Sink with a size limit and a write function and pass it to one shared routine, which blocks
 * until the transfer ends. Meanwhile libcurl hands each piece of the body to the callback, which
 * checks the limit, stores the piece and then reports progress. Flags set on the way let the final
 * error name the cause where libcurl knows only a write error.
 */
#include "framework/updater/https_fetch.h"

#include <curl/curl.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "framework/file_ops.h"
#include "framework/guard.h"

namespace fw::updater {
namespace {

// State shared by one transfer and its callback. libcurl carries it as an untyped pointer, so it
// must outlive curl_easy_perform.
struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::optional<std::uint64_t> total;
    std::function<bool(const char*, std::size_t)> write;  // false on a local write error
    const ChunkFn* on_chunk = nullptr;
    CURL* curl = nullptr;
};

std::size_t take_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    // Checked before writing: with a limit of 100 and 90 received, a piece of 10 still fits and a
    // piece of 11 is refused whole.
    if (sink->received + n > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    // The length is known only once the headers are in. Without an announced length it stays -1,
    // and total stays empty.
    if (!sink->total) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            sink->total = static_cast<std::uint64_t>(length);
        }
    }
    if (!sink->write(data, n)) return 0;
    sink->received += n;
    if (sink->on_chunk && *sink->on_chunk) (*sink->on_chunk)(n, sink->total);
    return n;
}

// libcurl's write callback. A failure inside ends the transfer (0 is a write error to libcurl).
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    // An exception must not unwind through libcurl's C frames, and both string growth and the
    // progress callback can throw.
    return fw::guarded(
        "[updater] download data", [&] { return take_data(data, size, count, user); }, std::size_t{0});
}

void init_curl_once() {
    static std::once_flag once;
    // Global set-up must precede the first handle, and not every libcurl build lets threads run it
    // at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

Result<> transfer(const std::string& url, const TransportOptions& options, Sink& sink) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("download: cannot start libcurl");
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    sink.curl = c;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects have a protocol list of their own, whose default also allows http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    // No limit is set on the total time, so a slow download that keeps moving may finish.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs must not use signals in a threaded program
    // A status of 400 or more fails the transfer, so an error page does not reach the sink as the
    // body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Refuse early when the server announces a body over the limit; the write callback still counts.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max_bytes));

    CURLcode rc = curl_easy_perform(c);
    // Tested before the general case, because a stop by the callback arrives as a plain write
    // error.
    if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return fail("download: " + url + " is larger than the limit of " + size_text(sink.max_bytes));
    }
    if (rc != CURLE_OK) {
        // An untouched buffer is still empty and falls back to the general text for the code.
        std::string reason = error[0] ? error : curl_easy_strerror(rc);
        if (rc == CURLE_OPERATION_TIMEDOUT) reason = "timed out (" + reason + ")";
        return fail("download: " + url + ": " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Statuses below 400 get past CURLOPT_FAILONERROR, so a 204 is refused here.
    if (status != 200) return fail("download: " + url + ": HTTP status " + std::to_string(status));
    return {};
}

}  // namespace

Result<std::string> fetch_text(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes) {
    std::string body;
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.write = [&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
    };
    if (auto ok = transfer(url, options, sink); !ok) return fail(ok.error());
    return body;
}

Result<> fetch_file(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                    const std::filesystem::path& destination, const ChunkFn& on_chunk) {
    int fd = files::create_private(destination);
    if (fd < 0) return fail("download: cannot create " + destination.string());
    bool write_failed = false;
    Sink sink;
    sink.max_bytes = max_bytes;
    sink.on_chunk = &on_chunk;
    sink.write = [fd, &write_failed](const char* data, std::size_t n) {
        write_failed = files::write_all(fd, std::string_view(data, n)) != 0;
        return !write_failed;
    };
    auto ok = transfer(url, options, sink);
    // Runs after a failed transfer too, so the descriptor is not leaked. The close stands first in
    // its expression so that a failed flush cannot skip it.
    bool closed = files::flush(fd) == 0;
    closed = files::close(fd) == 0 && closed;
    // Comes before the transfer's own error, which would describe a full disk only as a failed
    // download.
    if (write_failed) return fail("download: write " + destination.string() + " failed");
    if (!ok) return ok;
    if (!closed) return fail("download: write " + destination.string() + " failed");
    return {};
}

}  // namespace fw::updater
