#pragma once
// Window actions that the page's own title bar asks for by navigating to a reserved path, and the two extra
// entries of the tray menu (Refresh, Sign Out).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "service_base/url_parts.h"

namespace svc {

// The page's only channel to the host: a same-origin navigation to this path followed by an action name. A
// same-origin navigation always reaches the navigation handler, so it can be cancelled there.
inline constexpr std::string_view chrome_action_path = "/__nimbo_win_chrome__/";

enum class ChromeAction { refresh, minimize, maximize, close };

// The action a URL asks for. Only the URL's path counts: the reserved path may appear anywhere in it, the name
// runs to the next "/" and must be one of the four names exactly (case-sensitive).
std::optional<ChromeAction> chrome_action_of(std::string_view url);
// The same for a URL already read (url_parts.h), so that a handler reads its URL once.
std::optional<ChromeAction> chrome_action_of(const UrlParts& url);

// Where handler work that waits goes. Handlers run on the UI thread and must return at once, so waiting work
// (sleeps, cookie reads, navigating from within a handler) runs on a short-lived detached thread. Tests replace
// both members to run that work when and where they choose.
struct Background {
    std::function<void(std::function<void()>)> spawn;
    std::function<void(std::chrono::milliseconds)> sleep;
};
Background detached_threads(const fw::App& app);

// Carries out an action. `start_url` is the copy of the start URL taken when the action arrived.
void perform_chrome_action(const fw::App& app, const Background& background, ChromeAction action,
                           std::string start_url);

// The listener of "tray:action": the payload is the chosen item's id as a JSON string.
void handle_tray_action(const fw::App& app, const std::string& payload);

}  // namespace svc
