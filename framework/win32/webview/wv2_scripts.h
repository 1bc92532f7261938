#pragma once
// The scripts a web view adds at every document's creation, and the script that delivers an application event
// to the own content's pages.
#include <string>
#include <string_view>
#include <vector>

#include "framework/window.h"

namespace fw::wv2 {

// The window's scripts in their order, then the framework's own (the event dispatcher, and the opener's click
// listener when `intercept_links`). The engine runs every added script in every frame, so a top-frame script is
// wrapped to do nothing in a frame. A host-world script is wrapped too: the engine has no script world of its
// own, so the script gets its channel as a parameter that page scripts cannot reach (see the .cpp).
std::vector<std::string> document_scripts(const WindowOptions& options, bool intercept_links,
                                          const std::string& host_secret);

// A message from a host-world script carries this prefix; the rest is the script's message.
std::string host_message_prefix(const std::string& host_secret);

std::string page_event_script(std::string_view event, const std::string& payload_json);

}  // namespace fw::wv2
