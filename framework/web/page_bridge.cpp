#include "framework/web/page_bridge.h"

#include <cstdio>

#include "framework/web/bridge_message.h"

namespace fw::web {

void reject_page_message(const std::string& kind) {
    static RejectionLog log;
    if (log.first_time(kind))
        std::fprintf(stderr, "[bridge] dropped a page message (%s); later ones like it are dropped silently\n",
                     kind.c_str());
}

void receive_page_message(const BridgeWindow& window, const PostedMessage& message) {
    CallOrigin origin{window.label, is_own_content(window.own_origin, message.source)};
    if (!origin.local_content || !window.opener || !window.permissions)
        return reject_page_message("not from the application's own content");
    if (!message.text) return reject_page_message("not a string");
    auto parsed = parse_bridge_message(*message.text);
    if (!parsed) return reject_page_message(parsed.error());
    if (!is_call_allowed(*window.permissions, origin, parsed->operation)) return reject_page_message("not permitted");
    if (!is_url_in_opener_scope(*window.permissions, parsed->url)) return reject_page_message("URL outside the scope");
    if (auto opened = window.opener->open_url(parsed->url); !opened)
        std::fprintf(stderr, "[opener] open url: %s\n", opened.error().c_str());
}

void receive_host_world_message(const std::function<void(const std::string&)>& handler,
                                std::optional<std::string_view> text) {
    if (!handler) return;
    if (!text || text->size() > max_host_world_message_bytes)
        return reject_page_message("host world: not a short string");
    handler(std::string(*text));
}

}  // namespace fw::web
