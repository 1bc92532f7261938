#pragma once
// What every backend does the same way, written once: the window and tray registries, the set-up on the first
// turn of the loop and the exit after it failed, exit requests through the run-event hook, restart from any
// thread, the updater facility and events for the pages. A backend fills in the `*_impl` members with what its
// platform does differently.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "framework/facilities.h"
#include "framework/platform.h"
#include "framework/registry.h"
#include "framework/updater/transfer_proxy.h"

namespace fw {

// The exit code of a program whose set-up failed (or whose platform could not start its loop).
inline constexpr int kSetupFailedCode = 101;

// How far the process is on its way out. Shared with what outlives a platform call (a backend's windows).
struct ExitState {
    // An exit request is under way: the run-event hook may hold it back for its last work, but the process ends.
    std::atomic<bool> exiting{false};
    // The process is ending now: nothing new is started and later exit requests change nothing.
    std::atomic<bool> ending{false};
};

class PlatformBase : public Platform {
public:
    explicit PlatformBase(const AppConfig& config);

    // Registers what the backend provides, then the updater facility when it was asked for.
    Result<> init(App app, const FacilityRequest& facilities) override;

    // On the UI thread only; a label or id in use is refused before the backend makes anything.
    Result<WindowPtr> create_window(const WindowOptions& options) final;
    WindowPtr window(std::string_view label) final;
    std::vector<WindowPtr> windows() final;
    Result<TrayPtr> create_tray(const TrayOptions& options) final;
    TrayPtr tray(std::string_view id) final;

    void emit_to_pages(std::string_view event, const std::string& payload_json) override;
    void request_exit(int code) override;
    // From a worker thread the UI thread does the restart; the worker waits for the process to be replaced.
    [[noreturn]] void restart() override;

protected:
    const std::shared_ptr<const AppConfig>& config() const { return config_; }
    const PlatformHooks& hooks() const { return hooks_; }
    void set_hooks(PlatformHooks hooks) { hooks_ = std::move(hooks); }
    const std::shared_ptr<ExitState>& exit_state() const { return exit_; }
    const std::shared_ptr<WindowRegistry>& window_registry() const { return windows_; }
    std::vector<TrayPtr> trays() const { return trays_.all(); }

    // Runs the set-up hook; one that fails or throws ends the process with one line and kSetupFailedCode.
    void run_setup();
    [[noreturn]] void fail_setup(const std::string& error);
    // An exit request on the UI thread: the run-event hook may hold it back, else the process ends with `code`.
    void handle_exit_request(int code);

    virtual Result<> init_impl(App app, const FacilityRequest& facilities) = 0;
    // The updater facility registered when one is asked for: by default the one the configuration describes.
    virtual std::shared_ptr<UpdaterFacility> updater_facility_impl();
    // Where the desktop's proxy settings are read for the updater's transfers; none by default.
    virtual updater::ProxyLookup desktop_proxies_impl() { return {}; }
    virtual Result<WindowPtr> create_window_impl(const WindowOptions& options) = 0;
    virtual Result<TrayPtr> create_tray_impl(const TrayOptions& options) = 0;
    // The script that delivers an event in this backend's pages, and its delivery to one window's own content.
    virtual std::string page_event_script_impl(std::string_view event, const std::string& payload_json) = 0;
    virtual void run_on_own_content_impl(Window& window, const std::string& script) = 0;
    // Takes the windows and tray icons down and ends the process with `code`.
    [[noreturn]] virtual void finish_impl(int code) = 0;
    // Ends the process after a failed set-up; by default the same as an exit.
    [[noreturn]] virtual void end_after_failed_setup_impl(int code);
    // Starts the program again in place of this process, on the UI thread.
    [[noreturn]] virtual void restart_impl() = 0;

private:
    std::shared_ptr<const AppConfig> config_;
    PlatformHooks hooks_;  // set by run; read on the UI thread only
    std::shared_ptr<ExitState> exit_ = std::make_shared<ExitState>();
    std::shared_ptr<WindowRegistry> windows_ = std::make_shared<WindowRegistry>(&Window::label);
    TrayRegistry trays_{&TrayIcon::id};
};

}  // namespace fw
