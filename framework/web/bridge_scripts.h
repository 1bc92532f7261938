#pragma once
// The scripts of the page bridge, the same under both engines. Each takes, where a page reaches the host, a slot
// for the backend's post call: a script function taking the message's text.
#include <string>
#include <string_view>

#include "framework/web/own_content.h"

namespace fw::web {

// The host world's channel as its scripts see it: `window.__nimboHost.post(text)`. The name is the program's own;
// each backend's script-world start defines it on top of its engine's object (see host_channel_object).
inline constexpr std::string_view host_channel_name = "__nimboHost";

// A script expression for the channel object, frozen, posting through `post_function`: the function is taken
// when the expression is evaluated, so a later change to the engine's object does not reach it.
std::string host_channel_object(std::string_view post_function);

// Application events for the own content's pages (top frame only): `window.__nimboEvents.listen(name, fn)`
// returns a function that stops listening.
std::string event_dispatcher_script(const OwnOrigin& origin);

// The script that delivers an application event to a page of the own content; both the name and the payload
// (a JSON text) travel as JSON string literals, and the page parses the payload itself.
std::string page_event_script(const OwnOrigin& origin, std::string_view event, const std::string& payload_json);

// The opener's link-click listener for the own content's pages (every frame). `also_needed`: a further script
// condition the backend's post call needs ("true" when none).
std::string opener_click_script(const OwnOrigin& origin, std::string_view also_needed, std::string_view post_function);

}  // namespace fw::web
