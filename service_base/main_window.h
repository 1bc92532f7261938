#pragma once
// The service shell's set-up callback: the tray shell's state, the start URL, the one frameless window "main"
// with its web view on the loading page, the tray icon, the window settings and the cookie restore.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "service_base/app_spec.h"
#include "service_base/chrome_actions.h"
#include "tray_base/state.h"

namespace svc {

inline constexpr std::string_view main_window_label = "main";

// The service serves its full web client only to this browser; the engine's own user agent gets a reduced one.
inline constexpr std::string_view service_user_agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 "
    "Safari/605.1.15";

inline constexpr fw::Rgba opaque_white{255, 255, 255, 255};
// The loading and offline pages' background in a dark desktop, so the window paints no white frame there.
inline constexpr fw::Rgba dark_background{0x1c, 0x1c, 0x1e, 255};

// The application's own page shown when the service cannot be reached.
inline constexpr std::string_view offline_page = "offline.html";

// The tray shell's configuration: the product title, Refresh and Sign Out as extra items, full opacity by
// default, no Hide and no Always on Top entry.
tray::TrayBaseConfig main_tray_config(const AppSpec& spec);

// The web view's profile folder: "webview" in the application's data folder, else in the working folder.
std::filesystem::path webview_data_folder(const fw::App& app);

// The handlers of the main web view: page load, navigation, new window (policy) and downloads.
fw::WebviewHandlers main_webview_handlers(const fw::App& app, const Background& background, std::string product_title);

fw::WindowOptions main_window_options(const AppSpec& spec, std::filesystem::path data_folder,
                                      fw::WebviewHandlers handlers);

// White, or dark where the desktop prefers a dark look.
fw::Rgba main_window_background(const fw::App& app);

// Frameless with a shadow and `background` on window and web view; errors are ignored, and the web view's
// colour is set only when the window's was.
void apply_main_window_style(fw::Window& window, fw::Rgba background = opaque_white);

// What the set-up starts besides itself; tests replace these to keep threads out of the picture.
struct SetUpServices {
    Background background;
    std::function<void(const fw::App&, fw::WindowPtr, std::string start_url)> start_cookie_restore;
};
SetUpServices default_set_up_services(const fw::App& app);

// Runs once on the UI thread when the event loop starts. Fails with the error of the tray state, the window or
// the tray icon; nothing of the service loads before the cookie restore has put the stored cookies back.
fw::Result<> set_up_main_window(const AppSpec& spec, const fw::App& app);
fw::Result<> set_up_main_window(const AppSpec& spec, const fw::App& app, const SetUpServices& services);

}  // namespace svc
