#pragma once
// The main web view's navigation policy: what stays in the window, what goes to the user's browser, and the
// window actions the page's title bar signals through the reserved path.
#include <chrono>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "service_base/chrome_actions.h"
#include "service_base/url_parts.h"

namespace svc {

// One of the identity provider's six sign-in hosts (leading dots and ASCII case ignored).
bool is_sign_in_host(std::string_view host);

// True when `target_url` is the root page of one of the service's web hosts while the start URL is a page below
// the root of one of them: the service lands there after signing in, and the window returns to the start URL.
bool is_service_root_return(std::string_view target_url, std::string_view start_url);
// The same for a target already read (url_parts.h), so that a handler reads its URL once.
bool is_service_root_return(const UrlParts& target, std::string_view start_url);

// Where a request to open a new window goes. A window is never created.
enum class NewWindowRoute {
    chrome_action,  // the reserved path: carry out the action
    main_window,    // the service's or its identity provider's pages: load them in the main window
    nowhere,        // "about:blank" and the engine's blocked-pop-up marker
    browser,        // other http, https, mailto and tel URLs: the user's default handler
    refused,        // anything else (file:, smb:, javascript:, data:, blob:, custom schemes, unparsable): dropped
};
NewWindowRoute new_window_route(std::string_view url);

// How long after a navigation to the service's root the sign-in cookies are checked.
inline constexpr std::chrono::milliseconds service_root_return_delay{200};

// The handlers. They run on the UI thread and return at once; waiting work goes to `background`.
bool handle_navigation_starting(const fw::App& app, const Background& background, const std::string& url);
void handle_new_window(const fw::App& app, const Background& background, const std::string& url);
void handle_page_load(const fw::App& app, const Background& background, fw::Window& window, const std::string& url,
                      fw::PageLoadKind kind);

}  // namespace svc
