#include "service_base/main_window.h"

#include "framework/build_kind.h"
#include "framework/dev/dev_switches.h"
#include "service_base/chrome_presses.h"
#include "service_base/cookie_store.h"
#include "service_base/downloads.h"
#include "service_base/navigation.h"
#include "service_base/page_scripts.h"
#include "service_base/service_host.h"
#include "service_base/service_profile.h"
#include "service_base/user_action_gates.h"
#include "tray_base/private_file.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"
#include "tray_base/zoom.h"

namespace svc {

namespace fs = std::filesystem;

tray::TrayBaseConfig main_tray_config(const AppSpec& spec) {
    tray::TrayBaseConfig config;
    config.product_title = spec.title;
    config.main_window_label = std::string(main_window_label);
    config.extra_menu_items = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
    config.default_settings = {{"opacity", fw::Json(1.0)}};
    config.show_hide_item = false;
    config.show_always_on_top_item = false;
    return config;
}

fs::path webview_data_folder(const fw::App& app) {
    auto data = app.data_dir();
    return (data ? *data : fs::path(".")) / "webview";
}

fw::WebviewHandlers main_webview_handlers(const fw::App& app, const Background& background, std::string product_title) {
    fw::WebviewHandlers handlers;
    handlers.on_page_load = [app, background](fw::Window& window, const std::string& url, fw::PageLoadKind kind) {
        handle_page_load(app, background, window, url, kind);
    };
    handlers.on_navigation = [app, background](const std::string& url) {
        return handle_navigation_starting(app, background, url);
    };
    handlers.on_download = [app](const std::string& url, const fs::path& proposed) {
        return choose_download_destination(app, url, proposed);
    };
    handlers.on_download_finished = [app, title = std::move(product_title)](const fw::DownloadFinished& finished) {
        report_download(app, title, finished);
    };
    handlers.on_new_window = [app, background](const std::string& url) { handle_new_window(app, background, url); };
    app.manage(std::make_shared<ChromePresses>());
    app.manage(std::make_shared<BrowserHandoffs>());
    app.manage(std::make_shared<DownloadStarts>());
    app.manage(std::make_shared<DownloadsInFlight>());
    handlers.on_host_script_message = [app](const std::string& message) { note_chrome_press(app, message); };
    // A reminder clicked on the desktop brings the window back from the tray, the way the tray icon does.
    handlers.on_notification_clicked = [app] { tray::run_show_procedure(app); };
    handlers.on_shortcut = [app](fw::Window& window, fw::Shortcut shortcut) {
        tray::handle_shortcut(app, window, shortcut);
    };
    return handlers;
}

fw::WindowOptions main_window_options(const AppSpec& spec, fs::path data_folder, fw::WebviewHandlers handlers) {
    fw::WindowOptions options;
    options.label = std::string(main_window_label);
    // The loading page; the service comes after the cookie restore.
    if (!fw::dev::startup_switch("no-loading-page")) {
        options.url = "index.html";
        options.url_is_loading_page = true;
    }
    options.title = spec.title;
    options.width = 1280;
    options.height = 800;
    options.resizable = true;
    options.visible = false;      // the tray shell decides when it is shown
    options.decorations = false;  // the page draws its own title bar
    options.shadow = true;
    options.user_agent = std::string(service_user_agent);
    options.data_directory = std::move(data_folder);
    options.init_scripts = page_init_scripts();
    // Reminders reach the desktop from the service's own pages only.
    options.notification_origins = {"https://" + std::string(service_profile.global_web_host),
                                    "https://" + std::string(service_profile.china_web_host)};
    options.offline_page = std::string(offline_page);
    options.developer_tools = fw::debug_build;  // release builds keep the context menu free of them
    options.handlers = std::move(handlers);
    return options;
}

fw::Rgba main_window_background(const fw::App& app) {
    auto appearance = app.try_state<fw::Appearance>();
    return appearance && appearance->prefers_dark() ? dark_background : opaque_white;
}

void apply_main_window_style(fw::Window& window, fw::Rgba background) {
    (void)window.set_decorations(false);
    (void)window.set_shadow(true);
    if (window.set_background_color(background)) (void)window.set_webview_background_color(background);
}

SetUpServices default_set_up_services(const fw::App& app) {
    return SetUpServices{
        detached_threads(app),
        [](const fw::App& owner, fw::WindowPtr window, std::string start_url) {
            start_cookie_restore(owner, std::move(window), std::move(start_url));
        },
    };
}

fw::Result<> set_up_main_window(const AppSpec& spec, const fw::App& app) {
    return set_up_main_window(spec, app, default_set_up_services(app));
}

fw::Result<> set_up_main_window(const AppSpec& spec, const fw::App& app, const SetUpServices& services) {
    fw::dev::startup_mark("set-up");
    if (auto ready = tray::init_tray_base(app, main_tray_config(spec)); !ready) return fw::fail(ready.error());

    auto start_url = initial_start_url(app, spec.start_url);
    if (!start_url) return fw::fail(start_url.error());

    // The web view's profile sits beside the cookie store and the settings: private to the user. A folder that
    // cannot be created is left to the engine, which reports what it cannot store.
    auto data_folder = webview_data_folder(app);
    (void)tray::create_private_dirs(data_folder);

    auto options = main_window_options(spec, data_folder, main_webview_handlers(app, services.background, spec.title));
    // The service comes after the loading page and the cookie restore: its connection is made ready meanwhile.
    options.warm_urls = {*start_url};
    auto window = app.create_window(std::move(options));
    if (!window) return fw::fail(window.error());
    apply_main_window_style(**window, main_window_background(app));

    fw::dev::startup_mark("window built");
    if (auto built = tray::build_tray(app, spec.title); !built) return fw::fail(built.error());
    fw::dev::startup_mark("tray built");
    tray::apply_window_settings(app);

    // This product always runs fully opaque, whatever an older version stored.
    tray::set_opacity(app, 1.0);
    tray::apply_stored_zoom(app);

    // Once more after the window settings were applied: a frameless window stays frameless.
    if (auto main = app.window(main_window_label)) {
        (void)main->set_decorations(false);
        (void)main->set_shadow(true);
    }

    tray::set_before_quit_hook(app, [](const fw::App& owner) { persist_on_exit(owner); });

    services.start_cookie_restore(app, *window, *start_url);
    fw::dev::startup_mark("set-up done");

    app.listen("tray:action", [app](const std::string& payload) { handle_tray_action(app, payload); });
    return {};
}

}  // namespace svc
