#pragma once
// What a backend provides. One implementation per platform, chosen by the build (framework/gtk/ on Linux,
// framework/win32/ on Windows), both built on framework/platform_base.h, which holds what they do alike;
// tests/support has one that records what it is asked. Nothing here names a platform type.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config.h"
#include "framework/result.h"
#include "framework/tray.h"
#include "framework/window.h"

namespace fw {

class App;

struct RunEvent {
    enum class Kind { exit_requested, other };
    Kind kind = Kind::other;
    int code = 0;
    std::function<void()> prevent_exit;  // for exit_requested: holds this exit back
};

// Calls from the backend up into the application, all on the UI thread.
struct PlatformHooks {
    std::function<Result<>()> setup;  // once, on the first turn of the event loop
    std::function<void(Window&, const std::string& url, PageLoadKind)> page_load;  // every web view
    std::function<void(Window&, const WindowEvent&)> window_event;
    std::function<void(RunEvent&)> run_event;
    // A second launch handed over its arguments and working folder.
    std::function<void(std::vector<std::string> args, std::string cwd)> second_instance;
};

// The facilities a build asked for. Both backends honour every one (framework/facilities.h says how each differs).
struct FacilityRequest {
    bool url_opener = false;
    bool intercept_links = false;  // the opener's click listener in the application's own pages
    bool single_instance = false;
    bool autostart = false;
    std::vector<std::string> autostart_args;
    bool updater = false;
    bool notifications = false;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Registers the requested facilities as managed state of `app`. A second instance hands over its
    // command line and ends the process here, with exit code 0, before any window exists.
    virtual Result<> init(App app, const FacilityRequest& facilities) = 0;
    // Runs the event loop on the calling (main) thread. Does not return: the process ends with the code of the
    // exit request that proceeds.
    [[noreturn]] virtual void run(PlatformHooks hooks) = 0;

    virtual bool post(std::function<void()> task) = 0;
    virtual bool is_ui_thread() const = 0;

    virtual Result<WindowPtr> create_window(const WindowOptions& options) = 0;  // UI thread
    virtual WindowPtr window(std::string_view label) = 0;
    virtual std::vector<WindowPtr> windows() = 0;

    virtual Result<TrayPtr> create_tray(const TrayOptions& options) = 0;  // UI thread
    virtual TrayPtr tray(std::string_view id) = 0;

    // Delivers an application event to the pages allowed to listen (the application's own content).
    virtual void emit_to_pages(std::string_view event, const std::string& payload_json) = 0;

    // Asks to end the application; the run-event hook may hold the request back.
    virtual void request_exit(int code) = 0;
    // Starts the program again with the same arguments in place of this process.
    [[noreturn]] virtual void restart() = 0;

    // The per-user data folder root (roaming application data on Windows, XDG data home on Linux).
    virtual Result<std::filesystem::path> user_data_root() = 0;
    // The user's Downloads folder as the desktop knows it, when it does.
    virtual std::optional<std::filesystem::path> user_download_dir() = 0;
    virtual std::vector<std::string> args() = 0;
};

// The backend of this build. Defined by framework/<backend>/ (and by the test support library).
std::unique_ptr<Platform> make_platform(const AppConfig& config);

}  // namespace fw
