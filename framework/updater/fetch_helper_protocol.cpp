/*
 * Carries a transfer request across the process boundary as plain text and reads back what the
 * helper reports. Building and parsing the arguments mirror each other by position alone, so a
 * change to one side must be made on the other too. In the opposite direction, the line writers
 * produce what parse_helper_line() takes apart. The functions share no state, and bad input comes
 * back as a failure or an empty field.
 */
#include "framework/updater/fetch_helper_protocol.h"

#include <charconv>
#include <limits>

namespace fw::updater {
namespace {

// Has to match the list fetch_helper_arguments() builds and the indexes the parser reads.
constexpr std::size_t kArgumentCount = 8;

// A whole decimal number and nothing else: no sign, no spaces, no overflow.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615. A larger number of twenty
    // digits passes this test and is refused by from_chars as out of range.
    if (text.empty() || text.size() > 20) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit: "12x" yields 12 with `end` at the
    // x, and this comparison refuses it.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// The proxy fields and the manifest and package limits are not passed, so a parsed request holds
// their defaults. An empty `ca_file` still takes its place as an empty argument, which keeps the
// count right.
std::vector<std::string> fetch_helper_arguments(const FetchRequest& request) {
    const auto& o = request.options;
    return {request.url,
            std::to_string(request.max_bytes),
            std::to_string(o.connect_timeout.count()),
            std::to_string(o.stall_time.count()),
            std::to_string(o.stall_bytes_per_second),
            std::to_string(o.time_limit.count()),
            std::to_string(o.slowest_average_bytes_per_second),
            o.ca_file};
}

Result<FetchRequest> parse_fetch_helper_arguments(std::span<const std::string_view> arguments) {
    if (arguments.size() != kArgumentCount) {
        return fail(
            "usage: URL MAX_BYTES CONNECT_SECONDS STALL_SECONDS STALL_BYTES_PER_SECOND TIME_LIMIT_SECONDS "
            "SLOWEST_AVERAGE_BYTES_PER_SECOND CA_FILE");
    }
    FetchRequest request;
    request.url = std::string(arguments[0]);
    if (request.url.empty()) return fail("bad argument: an empty URL");
    auto max_bytes = parse_number(arguments[1]);
    auto connect = parse_number(arguments[2]);
    auto stall = parse_number(arguments[3]);
    auto stall_rate = parse_number(arguments[4]);
    auto time_limit = parse_number(arguments[5]);
    auto slowest_average = parse_number(arguments[6]);
    // Four of the values are cast to `long` below, so a number that fits 64 unsigned bits but not
    // a `long` has to be refused first. The two byte counts without this bound stay unsigned.
    constexpr auto long_max = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    if (!max_bytes) return fail("bad argument: MAX_BYTES " + std::string(arguments[1]));
    if (!connect || *connect > long_max) return fail("bad argument: CONNECT_SECONDS " + std::string(arguments[2]));
    if (!stall || *stall > long_max) return fail("bad argument: STALL_SECONDS " + std::string(arguments[3]));
    if (!stall_rate || *stall_rate > long_max) {
        return fail("bad argument: STALL_BYTES_PER_SECOND " + std::string(arguments[4]));
    }
    if (!time_limit || *time_limit > long_max) {
        return fail("bad argument: TIME_LIMIT_SECONDS " + std::string(arguments[5]));
    }
    if (!slowest_average) return fail("bad argument: SLOWEST_AVERAGE_BYTES_PER_SECOND " + std::string(arguments[6]));
    request.max_bytes = *max_bytes;
    request.options.connect_timeout = std::chrono::seconds(static_cast<long>(*connect));
    request.options.stall_time = std::chrono::seconds(static_cast<long>(*stall));
    request.options.stall_bytes_per_second = static_cast<long>(*stall_rate);
    request.options.time_limit = std::chrono::seconds(static_cast<long>(*time_limit));
    request.options.slowest_average_bytes_per_second = *slowest_average;
    request.options.ca_file = std::string(arguments[7]);
    return request;
}

std::string length_line(std::uint64_t length) { return "length " + std::to_string(length) + "\n"; }

std::string error_line(std::string_view text) {
    std::string line = "error ";
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    return line + "\n";
}

// A line with neither prefix leaves both fields empty, and so does "length" followed by anything
// but a whole number.
HelperLine parse_helper_line(std::string_view line) {
    HelperLine said;
    if (line.starts_with("length ")) {
        said.length = parse_number(line.substr(7));
    } else if (line.starts_with("error ")) {
        said.error = std::string(line.substr(6));
    }
    return said;
}

}  // namespace fw::updater
