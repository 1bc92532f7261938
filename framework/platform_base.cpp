#include "framework/platform_base.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/app.h"
#include "framework/guard.h"
#include "framework/updater/updater_facility.h"

namespace fw {

std::string window_label_taken(std::string_view label) {
    return "a window labelled \"" + std::string(label) + "\" exists already";
}

std::string tray_id_taken(std::string_view id) {
    return "a tray icon with the id \"" + std::string(id) + "\" exists already";
}

PlatformBase::PlatformBase(const AppConfig& config) : config_(std::make_shared<const AppConfig>(config)) {}

Result<> PlatformBase::init(App app, const FacilityRequest& facilities) {
    if (auto own = init_impl(app, facilities); !own) return own;
    if (facilities.updater) {
        if (auto updater = updater_facility_impl()) app.manage<UpdaterFacility>(std::move(updater));
    }
    return {};
}

// The updater reads the configuration's "updater" entry; a missing entry makes `create()` fail, not the start.
std::shared_ptr<UpdaterFacility> PlatformBase::updater_facility_impl() {
    auto entry = config_->facilities.find("updater");
    Json settings = entry == config_->facilities.end() ? Json::object() : entry->second;
    UpdaterOptions options;
    options.transport.desktop_proxies = desktop_proxies_impl();
    return make_updater_facility(settings, config_->version, current_platform_key(), std::move(options));
}

Result<WindowPtr> PlatformBase::create_window(const WindowOptions& options) {
    if (!is_ui_thread()) return fail("create_window: called off the UI thread");
    if (windows_->find(options.label)) return fail(window_label_taken(options.label));
    auto made = create_window_impl(options);
    if (!made) return made;
    if (!windows_->add(*made)) return fail(window_label_taken(options.label));
    return made;
}

WindowPtr PlatformBase::window(std::string_view label) { return windows_->find(label); }
std::vector<WindowPtr> PlatformBase::windows() { return windows_->all(); }

Result<TrayPtr> PlatformBase::create_tray(const TrayOptions& options) {
    if (!is_ui_thread()) return fail("create_tray: called off the UI thread");
    if (trays_.find(options.id)) return fail(tray_id_taken(options.id));
    auto made = create_tray_impl(options);
    if (!made) return made;
    if (!trays_.add(*made)) return fail(tray_id_taken(options.id));
    return made;
}

TrayPtr PlatformBase::tray(std::string_view id) { return trays_.find(id); }

void PlatformBase::emit_to_pages(std::string_view event, const std::string& payload_json) {
    post([this, script = page_event_script_impl(event, payload_json)] {
        for (const auto& window : windows_->all()) run_on_own_content_impl(*window, script);
    });
}

void PlatformBase::request_exit(int code) {
    post([this, code] { handle_exit_request(code); });
}

void PlatformBase::restart() {
    if (!is_ui_thread() && post([this] { restart_impl(); })) {
        // The UI thread replaces this process; this thread only waits for that.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    restart_impl();
    std::abort();  // the compiler does not carry [[noreturn]] through a virtual call
}

void PlatformBase::run_setup() {
    if (!hooks_.setup) return;
    // A set-up that throws failed as surely as one that reported an error, and is told in the same one line.
    Result<> done;
    if (auto escaped = escaped_error([&] { done = hooks_.setup(); })) done = fail("unexpected error: " + *escaped);
    if (!done) fail_setup(done.error());
}

void PlatformBase::fail_setup(const std::string& error) {
    std::fprintf(stderr, "error while running application: %s\n", error.c_str());
    std::fflush(nullptr);
    end_after_failed_setup_impl(kSetupFailedCode);
    std::abort();
}

void PlatformBase::end_after_failed_setup_impl(int code) {
    finish_impl(code);
    std::abort();
}

void PlatformBase::handle_exit_request(int code) {
    if (exit_->ending) return;
    exit_->exiting = true;
    auto prevented = std::make_shared<bool>(false);
    RunEvent event{RunEvent::Kind::exit_requested, code, [prevented] { *prevented = true; }};
    // A hook that throws does not keep the program alive: the exit proceeds as if it had not been held back.
    if (hooks_.run_event) guarded("[framework] run event", [&] { hooks_.run_event(event); });
    if (!*prevented) finish_impl(code);
}

}  // namespace fw
