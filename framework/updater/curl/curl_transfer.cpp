// The updater's HTTPS transfer through libcurl, in the calling process: https only (redirects too), a connect
// time-out, a stall time-out and the overall deadline so a dead, stalled or trickling feed cannot hold a check
// forever, and a size limit on every body, checked against the announced length and again on every piece received.
#include <curl/curl.h>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>

#include "framework/guard.h"
#include "framework/updater/feed_text.h"
#include "framework/updater/transfer.h"
#include "framework/updater/transfer_deadline.h"

namespace fw::updater {
namespace {

struct Progress {
    const TransferSink* sink = nullptr;
    const TransportOptions* options = nullptr;
    std::chrono::steady_clock::time_point started;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    bool length_told = false;
    bool past_deadline = false;
    CURL* curl = nullptr;
};

std::size_t take_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto* progress = static_cast<Progress*>(user);
    std::size_t n = size * count;
    if (progress->received + n > progress->max_bytes) {
        progress->too_large = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    if (!progress->length_told) {
        progress->length_told = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(progress->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0 && progress->sink->length) {
            progress->sink->length(static_cast<std::uint64_t>(length));
        }
    }
    if (!progress->sink->write(data, n)) return 0;
    progress->received += n;
    return n;
}

// libcurl's write callback. A failure inside ends the transfer (0 is a write error to libcurl).
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    return fw::guarded(
        "[updater] download data", [&] { return take_data(data, size, count, user); }, std::size_t{0});
}

// libcurl's progress callback, called about once a second even while nothing arrives: the overall deadline.
// Non-zero ends the transfer (CURLE_ABORTED_BY_CALLBACK).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return fw::guarded(
        "[updater] download progress",
        [&] {
            auto* progress = static_cast<Progress*>(user);
            auto elapsed = std::chrono::steady_clock::now() - progress->started;
            progress->past_deadline = past_transfer_deadline(*progress->options, elapsed, progress->received);
            return progress->past_deadline ? 1 : 0;
        },
        1);
}

// libcurl's own total time-out, should the progress callback not be called: the deadline of the largest body.
long total_timeout_ms(const TransportOptions& options, std::uint64_t max_bytes) {
    auto most = allowed_transfer_time(options, max_bytes).count();
    return most > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max() : static_cast<long>(most);
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

}  // namespace

Result<> curl_transfer(const std::string& url, const TransportOptions& options, std::uint64_t max_bytes,
                       const TransferSink& sink) {
    init_curl_once();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return fail("download: cannot start libcurl");
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    Progress progress;
    progress.sink = &sink;
    progress.options = &options;
    progress.max_bytes = max_bytes;
    progress.curl = c;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
    // A proxy given here overrides the environment variables; none given leaves libcurl to read them.
    if (!options.proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, options.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_timeout_ms(options, max_bytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs must not use signals in a threaded program
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &progress);
    // Refuse early when the server announces a body over the limit; the write callback still counts.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));

    progress.started = std::chrono::steady_clock::now();
    CURLcode rc = curl_easy_perform(c);
    if (progress.past_deadline) {
        return fail("download: " + feed_text(url) + ": " + deadline_reason(options, progress.received));
    }
    if (progress.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        return fail("download: " + feed_text(url) + " is larger than the limit of " + size_text(max_bytes));
    }
    if (rc != CURLE_OK) {
        // libcurl's message may quote what the server sent (a redirect's host name, say).
        std::string reason = feed_text(error[0] ? error : curl_easy_strerror(rc));
        if (rc == CURLE_OPERATION_TIMEDOUT) reason = "timed out (" + reason + ")";
        return fail("download: " + feed_text(url) + ": " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return fail("download: " + feed_text(url) + ": HTTP status " + std::to_string(status));
    return {};
}

}  // namespace fw::updater
