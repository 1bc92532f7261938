#pragma once
// Presses of the title bar's buttons, as the host's own script world saw them in the top document: that world
// draws the bar and knows its buttons by their nodes, so a press names the button the user pressed, whatever the
// page copied or changed. The engine
// reports a frame's navigations to the navigation handler like the top frame's and says nothing of which frame
// asked, so a navigation to the action path carries out its action only right after a press of that button: a
// frame inside the page can navigate itself to the path, but it can neither press the top document's buttons nor
// post on the host world's channel.
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "service_base/chrome_actions.h"

namespace svc {

using PressClock = std::chrono::steady_clock;

// How long a press stays good for the navigation it leads to.
inline constexpr std::chrono::milliseconds chrome_press_lifetime{2000};

// Managed state of the main window's handlers.
struct ChromePresses {
    std::mutex lock;
    std::vector<std::pair<ChromeAction, PressClock::time_point>> recent;
};

// The message the host-world script posts ("chrome-press:<action>"); anything else is ignored.
void note_chrome_press(const fw::App& app, std::string_view message, PressClock::time_point now = PressClock::now());

// True once for a press of `action` within its lifetime; every press of that action is used up with it.
bool take_chrome_press(const fw::App& app, ChromeAction action, PressClock::time_point now = PressClock::now());

}  // namespace svc
