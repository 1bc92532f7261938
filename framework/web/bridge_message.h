#pragma once
// Messages that pages post to the host. Every frame of every page can post one, so a message is outside input:
// it is read once, here, into a record, and anything that is not exactly a known shape is dropped.
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace fw {

// The longest message the host reads; a longer one is dropped unread. The largest legitimate message carries
// one URL.
inline constexpr std::size_t max_bridge_message_bytes = 64 * 1024;

enum class BridgeOp {
    open_url,  // "opener:open-url": open `url` with the user's default handler
};

struct BridgeMessage {
    BridgeOp op = BridgeOp::open_url;
    std::string operation;  // the name the permission table knows it by ("opener:open-url")
    std::string url;
};

// The message as the page posted it (a JSON text). The error is the kind of rejection, the same text for every
// message rejected for the same reason, so the caller can log each kind once.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// Remembers which kinds of rejection were logged already: a page posting thousands of bad messages costs one
// line per kind, not one per message. Safe from any thread.
class RejectionLog {
public:
    // True the first time `kind` is seen.
    bool first_time(const std::string& kind);

private:
    std::mutex lock_;
    std::set<std::string> seen_;
};

}  // namespace fw
