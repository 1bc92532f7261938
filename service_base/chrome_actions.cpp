#include "service_base/chrome_actions.h"

#include <thread>

#include "service_base/cookie_store.h"
#include "service_base/main_window.h"
#include "service_base/service_host.h"
#include "tray_base/window_state.h"

namespace svc {

namespace {

// Belongs on the UI thread: elsewhere is_maximized fails and the window would be maximised each
// time.
void toggle_maximized(fw::Window& window) {
    auto maximized = window.is_maximized();
    // A state that cannot be read counts as "not maximised": the button then does what it shows.
    if (maximized && *maximized)
        (void)window.unmaximize();
    else
        (void)window.maximize();
}

// Removes whole runs of quotes at both ends. The result is a view into the caller's text and lives
// no longer than that.
std::string_view strip_quotes(std::string_view text) {
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<ChromeAction> chrome_action_of(std::string_view url) {
    auto parts = parse_url_parts(url);
    return parts ? chrome_action_of(*parts) : std::nullopt;
}

std::optional<ChromeAction> chrome_action_of(const UrlParts& url) {
    std::string_view path = url.path;
    auto at = path.find(chrome_action_path);
    if (at == std::string_view::npos) return std::nullopt;
    auto name = path.substr(at + chrome_action_path.size());
    name = name.substr(0, name.find('/'));
    if (name == "refresh") return ChromeAction::refresh;
    if (name == "minimize") return ChromeAction::minimize;
    if (name == "maximize") return ChromeAction::maximize;
    if (name == "close") return ChromeAction::close;
    return std::nullopt;
}

Background detached_threads(const fw::App& app) {
    // The App is captured by copy, so the returned functions do not depend on the caller's
    // reference.
    return Background{
        [app](std::function<void()> task) { app.spawn(std::move(task)); },
        [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); },
    };
}

void perform_chrome_action(const fw::App& app, const Background& background, ChromeAction action,
                           std::string start_url) {
    switch (action) {
        case ChromeAction::refresh:
            // A navigation to the start URL, not a reload: the page may be somewhere the service sent it.
            background.spawn([app, start_url = std::move(start_url)] {
                if (auto window = app.window(main_window_label)) (void)window->navigate(start_url);
            });
            return;
        case ChromeAction::minimize:
            (void)app.post([app] {
                if (auto window = app.window(main_window_label)) (void)window->minimize();
            });
            return;
        case ChromeAction::maximize:
            (void)app.post([app] {
                if (auto window = app.window(main_window_label)) toggle_maximized(*window);
            });
            return;
        case ChromeAction::close:
            // The application keeps running in the tray.
            tray::hide_main_window(app);
            return;
    }
}

void handle_tray_action(const fw::App& app, const std::string& payload) {
    auto id = strip_quotes(payload);
    if (id == "refresh") {
        if (auto window = app.window(main_window_label)) (void)window->navigate(current_start_url());
    } else if (id == "sign-out") {
        sign_out(app, current_start_url());
    }
}

}  // namespace svc
