#include "service_base/chrome_presses.h"

#include <algorithm>
#include <optional>

namespace svc {

namespace {

constexpr std::string_view kPrefix = "chrome-press:";

// The buttons' names are the action path's (case-sensitive).
std::optional<ChromeAction> action_named(std::string_view name) {
    if (name == "refresh") return ChromeAction::refresh;
    if (name == "minimize") return ChromeAction::minimize;
    if (name == "maximize") return ChromeAction::maximize;
    if (name == "close") return ChromeAction::close;
    return std::nullopt;
}

}  // namespace

void note_chrome_press(const fw::App& app, std::string_view message, PressClock::time_point now) {
    auto presses = app.try_state<ChromePresses>();
    if (!presses || !message.starts_with(kPrefix)) return;
    auto action = action_named(message.substr(kPrefix.size()));
    if (!action) return;
    std::lock_guard guard(presses->lock);
    // Expired entries go first, so that old presses cannot fill the 16 places and keep a new one
    // out.
    std::erase_if(presses->recent, [now](const auto& press) { return now - press.second > chrome_press_lifetime; });
    // Two entries per press at most (pointerdown and click); a page cannot make more than the user presses.
    if (presses->recent.size() < 16) presses->recent.emplace_back(*action, now);
}

bool take_chrome_press(const fw::App& app, ChromeAction action, PressClock::time_point now) {
    auto presses = app.try_state<ChromePresses>();
    if (!presses) return false;
    std::lock_guard guard(presses->lock);
    // With the lifetime of 2000 ms, a press 2000 ms old still counts and one 2001 ms old does not.
    // A press later than `now` never matches.
    bool found = std::ranges::any_of(presses->recent, [&](const auto& press) {
        return press.first == action && now >= press.second && now - press.second <= chrome_press_lifetime;
    });
    std::erase_if(presses->recent, [&](const auto& press) {
        return press.first == action || now - press.second > chrome_press_lifetime;
    });
    return found;
}

}  // namespace svc
