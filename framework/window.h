#pragma once
// Windows with one web view each, found by label. Every call is safe from any thread: off the UI thread the
// fire-and-forget operations are posted to the UI thread and report success at once; queries and cookie calls
// say below where they may be called.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/cookie.h"
#include "framework/desktop/action_budget.h"
#include "framework/desktop/shortcuts.h"
#include "framework/result.h"

namespace fw {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

enum class PageLoadKind { started, finished };

struct InitScript {
    std::string source;
    bool all_frames = true;  // false: the top frame only
    // Runs in the host's own script world: it sees the page's document, but no page script can see it, call it or
    // post on its channel. The script posts with `window.__nimboHost.post(text)` (see on_host_script_message),
    // whatever the engine.
    bool host_world = false;
};

struct DownloadFinished {
    std::string url;
    std::optional<std::filesystem::path> path;
    bool success = false;
};

class Window;

// Web view handlers. They run on the UI thread while the engine waits, and must return at once. Both backends call
// every handler unless its note says otherwise.
struct WebviewHandlers {
    std::function<bool(const std::string& url)> on_navigation;  // true allows, false cancels
    std::function<void(const std::string& url)> on_new_window;  // a new window is never created
    std::function<void(Window&, const std::string& url, PageLoadKind)> on_page_load;
    // Download requested: the proposed destination goes in, the destination to use comes out.
    std::function<std::filesystem::path(const std::string& url, const std::filesystem::path& proposed)> on_download;
    std::function<void(const DownloadFinished&)> on_download_finished;
    // A message posted by a host-world script (InitScript::host_world): pages cannot post one. At most 1 KiB.
    std::function<void(const std::string& message)> on_host_script_message;
    // The user clicked a desktop notification that one of the window's pages raised (the page hears of the click
    // as well).
    std::function<void()> on_notification_clicked;
    // A shortcut key pressed in the window (framework/desktop/shortcuts.h), before the page sees it. The find keys are
    // the backend's own (its find bar) and are not reported.
    std::function<void(Window&, Shortcut)> on_shortcut;
};

struct WindowOptions {
    std::string label;
    std::string url;  // "index.html" for the application's own content, else an absolute URL
    // `url` is a loading page: it is shown in a view of its own over the window's view, which loads the first
    // address the program then asks for beneath it at once, and it goes once that address's page has been drawn
    // (a hidden window: once it has loaded). Until then the window's view has no page, and `url()` reports the
    // loading page's address.
    // Windows: not honoured yet (one view: an address asked for waits until the loading page has loaded).
    bool url_is_loading_page = false;
    std::string title;
    int width = 800, height = 600;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    std::string user_agent;                    // empty: the engine's own
    std::optional<std::filesystem::path> data_directory;  // the web view's own profile folder
    std::vector<InitScript> init_scripts;      // run at document creation, in this order
    // Page origins ("https://host") granted desktop notifications without a prompt; every other is denied.
    // Windows: not honoured yet (no permission handler; the engine's own default applies).
    std::vector<std::string> notification_origins;
    // The application's own page shown in place of the engine's error page when a web page cannot be reached
    // ("offline.html"; empty: the engine's page). It gets the failed URL after "#"; the window goes back to that
    // URL by itself once it can be reached.
    std::string offline_page;
    // Addresses the window goes to soon after its first page (the service, after the loading page): their host
    // names are resolved, and their connections opened where the engine allows, while the first page shows.
    // Windows: not honoured yet (nothing is warmed).
    std::vector<std::string> warm_urls;
    // The engine's developer items (inspector, navigation, reload) in the page's context menu.
    // Windows: not read; the build kind decides there (developer tools on in debug builds, off in release ones).
    bool developer_tools = false;
    WebviewHandlers handlers;
};

// The result of putting cookies into a web view: how many went in, and one text per failed cookie.
struct CookieApplyReport {
    int applied = 0;
    std::vector<std::string> failures;
};

enum class WindowEventKind { close_requested, focused, destroyed, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    bool focused = false;  // for `focused`: the new focus state
    // For `close_requested`: keeps the window open when called.
    std::function<void()> prevent_close;
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;

    virtual Result<> show() = 0;
    virtual Result<> hide() = 0;
    virtual Result<> minimize() = 0;
    virtual Result<> unminimize() = 0;
    virtual Result<> maximize() = 0;
    virtual Result<> unmaximize() = 0;
    virtual Result<bool> is_maximized() = 0;  // UI thread only
    virtual Result<bool> is_visible() = 0;    // UI thread only
    virtual Result<> set_focus() = 0;
    // Raises a hidden or minimised window above the others and gives it the input focus, as the desktop allows.
    virtual Result<> bring_to_front() = 0;
    virtual Result<> set_always_on_top(bool on) = 0;
    virtual Result<> set_decorations(bool on) = 0;
    virtual Result<> set_shadow(bool on) = 0;
    virtual Result<> set_background_color(Rgba colour) = 0;
    virtual Result<> set_webview_background_color(Rgba colour) = 0;
    // The native whole-window opacity, 0 (invisible) to 255 (opaque).
    virtual Result<> set_native_opacity(std::uint8_t alpha) = 0;
    virtual Result<> destroy() = 0;

    virtual Result<> eval(const std::string& script) = 0;
    virtual Result<> navigate(const std::string& url) = 0;
    virtual std::string url() = 0;  // the current page's URL ("" before the first load)
    virtual Result<> reload() = 0;
    // The page zoom, 1.0 for 100 %; the backend keeps it across navigations.
    virtual Result<> set_zoom(double level) = 0;
    // The user's last press of a mouse button or key in the web view, as the backend saw it before the page did:
    // what a page may start on the strength of a user action (pop-ups handed to the desktop, downloads) is counted
    // against it, and no page script can make one. Any thread.
    // Windows: not honoured yet. WebView2 takes the input in the engine's own window, out of the program's sight, so
    // the backend reports the input as not observed (the default here) and the rules fall back to a plain rate.
    virtual UserInput user_input() { return {}; }

    // Cookie calls wait for the engine: call them off the UI thread only (they fail on it). Each waits at
    // most `timeout` for the answer.
    using Timeout = std::chrono::milliseconds;
    virtual Result<std::vector<Cookie>> cookies(Timeout timeout = std::chrono::seconds(20)) = 0;
    virtual Result<> delete_cookie(const Cookie& cookie, Timeout timeout = std::chrono::seconds(20)) = 0;
    virtual Result<CookieApplyReport> add_cookies(const std::vector<Cookie>& cookies,
                                                  Timeout timeout = std::chrono::seconds(20)) = 0;
    virtual Result<> clear_browsing_data(Timeout timeout = std::chrono::seconds(20)) = 0;
};

using WindowPtr = std::shared_ptr<Window>;

}  // namespace fw
