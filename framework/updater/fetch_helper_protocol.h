#pragma once
// What the program and its download helper (framework/fetch_helper/, Linux) say to each other. The program runs
//   <helper> URL MAX_BYTES CONNECT_SECONDS STALL_SECONDS STALL_BYTES_PER_SECOND TIME_LIMIT_SECONDS
//            SLOWEST_AVERAGE_BYTES_PER_SECOND CA_FILE
// (CA_FILE may be empty: the system's trust store) with no shell between them; the helper writes the body, and
// nothing else, on its standard output, and lines on its standard error:
//   "length N"      the length the server announced, before the first byte of the body
//   "error TEXT"    why the transfer failed (one line), then it exits with status 1
// It exits with 0 only once the whole body is written.
// The proxy the program chose (framework/updater/transfer_proxy.h) comes in the environment variable
// NIMBO_FETCH_PROXY, not on the command line: a proxy URL can carry a password, and any user of the machine can
// read another's command lines, while the environment is the owner's alone. Without it the helper's libcurl
// follows the proxy environment variables the helper inherits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"
#include "framework/updater/https_fetch.h"

namespace fw::updater {

inline constexpr char kFetchProxyVariable[] = "NIMBO_FETCH_PROXY";

struct FetchRequest {
    std::string url;
    TransportOptions options;
    std::uint64_t max_bytes = 0;
};

// The helper's arguments after its own name.
std::vector<std::string> fetch_helper_arguments(const FetchRequest& request);

// The request from the helper's arguments after its own name; "usage: ..." or "bad argument: ..." otherwise.
Result<FetchRequest> parse_fetch_helper_arguments(std::span<const std::string_view> arguments);

std::string length_line(std::uint64_t length);
// A failure's text on one line: line breaks become spaces.
std::string error_line(std::string_view text);

// What one line of the helper's standard error (without its line break) says.
struct HelperLine {
    std::optional<std::uint64_t> length;
    std::optional<std::string> error;
};
HelperLine parse_helper_line(std::string_view line);

}  // namespace fw::updater
