#include "framework/web/bridge_message.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace fw {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kOpenUrl = "opener:open-url";

// A control character in a URL is never legitimate, and a NUL would cut the text short for C callers.
bool has_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The string member `name`, read without any accessor that throws on another type.
Result<const std::string*> string_member(const Json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end()) return fail("unexpected shape");
    if (!found->is_string()) return fail("field of the wrong type");
    return found->get_ptr<const std::string*>();
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    if (text.size() > max_bridge_message_bytes) return fail("message too large");
    // Not allowing exceptions: a malformed text gives a discarded value instead.
    auto parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return fail("not JSON");
    if (!parsed.is_object()) return fail("not a JSON object");
    auto op = string_member(parsed, "op");
    if (!op) return fail(op.error());
    if (**op != kOpenUrl) return fail("unknown operation");
    // The one shape known: exactly an operation and a URL.
    auto url = string_member(parsed, "url");
    if (!url) return fail(url.error());
    if (parsed.size() != 2) return fail("unexpected shape");
    if ((*url)->empty() || has_control_character(**url)) return fail("unusable URL");
    return BridgeMessage{BridgeOp::open_url, std::string(kOpenUrl), **url};
}

bool RejectionLog::first_time(const std::string& kind) {
    std::lock_guard guard(lock_);
    return seen_.insert(kind).second;
}

}  // namespace fw
