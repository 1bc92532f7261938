#include "service_base/navigation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "framework/dev/dev_switches.h"
#include "service_base/chrome_presses.h"
#include "service_base/cookie_store.h"
#include "service_base/domain_names.h"
#include "service_base/main_window.h"
#include "service_base/page_scripts.h"
#include "service_base/service_host.h"
#include "service_base/service_profile.h"
#include "service_base/url_parts.h"
#include "service_base/user_action_gates.h"
#include "tray_base/state.h"

namespace svc {

namespace {

bool has_canonical_host(const UrlParts& parts) { return canonical_web_host(parts.host).has_value(); }

bool is_root_path(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    return path.empty();
}

bool is_web_url(const UrlParts& parts) {
    return (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}

// "mailto:" and "tel:" URLs have no authority, which the URL reader requires: they are recognised by their
// scheme alone, and anything in them that a URL never holds (spaces, control characters) refuses them.
bool is_mail_or_phone_url(std::string_view url) {
    auto lower = ascii_lower(url.substr(0, 7));
    auto rest = lower.starts_with("mailto:") ? url.substr(7) : lower.starts_with("tel:") ? url.substr(4) : "";
    return !rest.empty() &&
           std::ranges::none_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

void perform_pressed_action(const fw::App& app, const Background& background, ChromeAction action) {
    if (take_chrome_press(app, action))
        perform_chrome_action(app, background, action, current_start_url());
    else
        std::fprintf(stderr, "[nimbo] window action without a press of its button (a frame of the page?): ignored\n");
}

// One line per storm, not per refused link (a page that loops would flood the log as well): the next line comes
// after a link went through again.
std::atomic<bool> refusal_told{false};
void note_refused_handoff() {
    if (!refusal_told.exchange(true))
        std::fprintf(stderr, "[nimbo] new window: more links than the user's clicks allow; the rest are dropped\n");
}

void note_host_of(const fw::App& app, const std::optional<UrlParts>& url) {
    if (url && !url->host.empty()) note_service_host(app, url->host);
}

bool is_service_root(const UrlParts& parts) { return has_canonical_host(parts) && is_root_path(parts.path); }

bool is_below_service_root(std::string_view url) {
    auto parts = parse_url_parts(url);
    return parts && has_canonical_host(*parts) && !is_root_path(parts->path);
}

// `parts` is `url` as read by parse_url_parts: the handlers read their URL once and pass both on.
NewWindowRoute route_of(std::string_view url, const std::optional<UrlParts>& parts) {
    if (parts && chrome_action_of(*parts)) return NewWindowRoute::chrome_action;
    // Covers "about:blank#blocked", which the engine reports for pop-ups it blocked itself.
    if (url.starts_with("about:blank")) return NewWindowRoute::nowhere;
    // Only web pages are loaded in the window or handed to the default handler: a "javascript:" URL loaded into
    // the window would run in the service's page, and a "file:" or "smb:" one would reach the local machine.
    if (parts && is_web_url(*parts)) {
        if (is_service_domain(parts->host) || is_sign_in_host(parts->host)) return NewWindowRoute::main_window;
        return NewWindowRoute::browser;
    }
    if (is_mail_or_phone_url(url)) return NewWindowRoute::browser;
    return NewWindowRoute::refused;
}

}  // namespace

bool is_sign_in_host(std::string_view host) {
    auto normalised = ascii_lower(without_leading_dots(host));
    return std::ranges::any_of(service_profile.sign_in_hosts,
                               [&](std::string_view sign_in) { return normalised == sign_in; });
}

bool is_service_root_return(const UrlParts& target, std::string_view start_url) {
    return is_service_root(target) && is_below_service_root(start_url);
}

bool is_service_root_return(std::string_view target_url, std::string_view start_url) {
    auto target = parse_url_parts(target_url);
    return target && is_service_root_return(*target, start_url);
}

NewWindowRoute new_window_route(std::string_view url) { return route_of(url, parse_url_parts(url)); }

bool handle_navigation_starting(const fw::App& app, const Background& background, const std::string& url) {
    auto parts = parse_url_parts(url);
    if (auto action = parts ? chrome_action_of(*parts) : std::nullopt) {
        // Cancelled whoever asked; carried out only after a press of the top document's button.
        perform_pressed_action(app, background, *action);
        return false;
    }
    note_host_of(app, parts);
    auto start_url = current_start_url();
    if (parts && is_service_root_return(*parts, start_url)) {
        // Landing on the service's home page after signing in: once the sign-in cookies are in the web view,
        // go back to the application page. Without them (still signing in) the landing stays.
        background.spawn([app, sleep = background.sleep, start_url = std::move(start_url)] {
            sleep(service_root_return_delay);
            auto window = app.window(main_window_label);
            if (!window) return;
            // The engine reports a frame's navigations here too: only a landing of the window's own page (its
            // top frame, whose address the window reports) returns, never a frame inside the page.
            if (!is_service_root_return(window->url(), start_url)) return;
            auto signed_in = has_auth_cookie(*window);
            if (signed_in && *signed_in) (void)window->navigate(start_url);
        });
    }
    return true;
}

void handle_new_window(const fw::App& app, const Background& background, const std::string& url) {
    auto parts = parse_url_parts(url);
    auto route = route_of(url, parts);
    if (route == NewWindowRoute::chrome_action) {
        perform_pressed_action(app, background, *chrome_action_of(*parts));
        return;
    }
    note_host_of(app, parts);
    switch (route) {
        case NewWindowRoute::main_window:
            // The service's and its identity provider's pop-ups (sign-in among them) stay in the one window.
            background.spawn([app, url] {
                auto window = app.window(main_window_label);
                if (!window) return;
                if (auto done = window->navigate(url); !done)
                    std::fprintf(stderr, "[cookies] navigate auth window: %s\n", done.error().c_str());
            });
            return;
        case NewWindowRoute::browser:
            // A page that loops after one click would fill the browser with tabs: only a few per press or key.
            if (!admit_page_use<BrowserHandoffs>(app)) {
                note_refused_handoff();
                return;
            }
            refusal_told = false;
            if (auto opener = app.try_state<fw::UrlOpener>()) (void)opener->open_url(url);
            return;
        case NewWindowRoute::refused:
            std::fprintf(stderr, "[nimbo] new window: refused a URL that is not a web, mail or phone link\n");
            return;
        case NewWindowRoute::nowhere:
        case NewWindowRoute::chrome_action:
            return;
    }
}

void handle_page_load(const fw::App& app, const Background& background, fw::Window& window, const std::string& url,
                      fw::PageLoadKind kind) {
    // Every new document gets the scripts at creation; evaluating them again covers documents the engine created
    // before they were registered. They are safe to run repeatedly. The title bar is left to its creation script:
    // an evaluation runs in the page's world, where a bar would be one the page can reach and the host cannot
    // tell from a copy.
    if (!fw::dev::startup_switch("no-reevaluation"))
        for (const auto& script : page_scripts())
            if (!script.host_world && !fw::dev::script_left_out(script.name, false))
                (void)window.eval(std::string(script.source));
    if (kind != fw::PageLoadKind::finished) return;
    auto host = url_host(url);
    if (!host || !is_service_domain(*host)) return;
    note_service_host(app, *host);
    // Save at once after signing in rather than waiting for the next poll (later loads are left to the poll).
    auto webview = app.window(window.label());
    if (!webview) return;
    background.spawn([app, webview] {
        // Once the program is quitting the exit flush writes the store, and the window may be gone under these
        // calls: their failures then say nothing about the store, so they are not reported.
        if (tray::is_quitting(app)) return;
        if (auto saved = save_on_auth(app, *webview); !saved && !tray::is_quitting(app))
            std::fprintf(stderr, "[cookies] save on auth: %s\n", saved.error().c_str());
    });
}

}  // namespace svc
