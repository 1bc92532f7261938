// The driving mode: with NIMBO_STANDIN_ENGINE=host:port in the environment, the web view forwards to a real
// engine behind a relay on that loopback port (tests/windows/relay) and turns the engine's events back into the
// runtime's. Lines of JSON both ways; the engine's events are handled on the owner thread, from its message loop,
// like every completion of the runtime.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace standin {
class WebView;
}

namespace standin::drive {

bool active();
// The web view that gets the engine's events from now on (the newest); connects on first use.
void attach(WebView* view);
void detach(WebView* view);
// A call the engine answers nothing to.
void send(nlohmann::json message);
// A call whose answer `reply` gets on the owner thread; a lost channel answers with {"error": ...}.
void ask(nlohmann::json message, std::function<void(const nlohmann::json&)> reply);
const std::wstring& title();

// What the engine's events do to the web view (drive_events.cpp).
void deliver(WebView& view, const nlohmann::json& event);

}  // namespace standin::drive
