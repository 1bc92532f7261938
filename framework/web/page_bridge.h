#pragma once
// The checks every message a page posts to the host goes through, the same under both engines. A backend brings
// only its transport: it reads the message off its engine (the posted text, when it is a string, and the address
// of the document that posted it) and hands it here.
//
// Every frame of every page can post on the page channel, so a message proves nothing by itself: it is taken
// only from the application's own content, read as exactly a known shape, allowed for the window by the
// permission table, and its URL must be in the opener's scope. The host world's channel is reachable only by the
// host's own scripts, so its messages need no origin check, but they are still read as short strings.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/facilities.h"
#include "framework/web/own_content.h"
#include "framework/web/permissions.h"

namespace fw::web {

// The longest message the host world's channel delivers; the longest legitimate one names one button.
inline constexpr std::size_t max_host_world_message_bytes = 1024;

// One message as the engine delivered it.
struct PostedMessage {
    std::string_view source;               // the address of the document that posted it
    std::optional<std::string_view> text;  // nothing when the page posted anything but a string
};

// What the page channel's checks need to know of the receiving window.
struct BridgeWindow {
    OwnOrigin own_origin;
    std::string label;
    const Permissions* permissions = nullptr;
    UrlOpener* opener = nullptr;  // none: the program has no opener, and every message is dropped
};

// Runs the message through the checks and, when it passes them all, opens its URL.
void receive_page_message(const BridgeWindow& window, const PostedMessage& message);

// Hands a host-world script's message to `handler` when it is a string of at most the limit above.
void receive_host_world_message(const std::function<void(const std::string&)>& handler,
                                std::optional<std::string_view> text);

// Logs a dropped message's kind of rejection the first time that kind is seen: a page may post thousands.
void reject_page_message(const std::string& kind);

}  // namespace fw::web
