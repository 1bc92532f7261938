// A message a page or any of its frames posts to the host.
// Invariants: an accepted message is exactly the one known shape with a usable URL, and reads back the same when
// written again; a rejection names one of a few kinds (each kind is logged once); a text over the size bound is
// refused unread.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "framework/web/bridge_message.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::set<std::string> kinds = {
        "message too large",       "not JSON",          "not a JSON object", "unexpected shape",
        "field of the wrong type", "unknown operation", "unusable URL"};
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = fw::parse_bridge_message(text);
    if (!message) {
        FUZZ_CHECK(kinds.contains(message.error()));
    } else {
        FUZZ_CHECK(message->op == fw::BridgeOp::open_url && message->operation == "opener:open-url");
        FUZZ_CHECK(!message->url.empty());
        for (unsigned char c : message->url) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        auto written = nlohmann::json{{"op", message->operation}, {"url", message->url}}.dump();
        auto again = fw::parse_bridge_message(written);
        FUZZ_CHECK(again.has_value() && again->url == message->url && again->operation == message->operation);
    }
    // The same text padded past the bound with whitespace (still the same JSON) is refused without parsing.
    if (!text.empty() && text.front() == ' ') {
        std::string padded(text);
        padded.resize(fw::max_bridge_message_bytes + 1, ' ');
        auto refused = fw::parse_bridge_message(padded);
        FUZZ_CHECK(!refused && refused.error() == "message too large");
    }
    return 0;
}
