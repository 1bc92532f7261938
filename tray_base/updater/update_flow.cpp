#include "tray_base/updater/update_flow.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>

#include "framework/build_kind.h"
#include "framework/facilities.h"
#include "framework/system/thread_priority.h"
#include "framework/updater/feed_text.h"
#include "tray_base/runtime.h"
#include "tray_base/state.h"
#include "tray_base/tray.h"

namespace tray {

namespace {

constexpr std::chrono::hours kCheckInterval{24};

// Two checks (periodic and on request, or two requests) may find the same update; only one of them may
// download and install at a time. The later one waits for the earlier one's turn to end (through the runtime's
// wait, so that a test sees it waiting).
class InstallTurn {
public:
    InstallTurn() {
        for (;;) {
            std::shared_future<void> running;
            {
                std::lock_guard guard(slot_lock);
                if (!slot) {
                    slot = done_.get_future().share();
                    return;
                }
                running = *slot;
            }
            runtime::wait(running, std::chrono::hours(24));
        }
    }
    ~InstallTurn() {
        {
            std::lock_guard guard(slot_lock);
            slot.reset();
        }
        done_.set_value();
    }
    InstallTurn(const InstallTurn&) = delete;
    InstallTurn& operator=(const InstallTurn&) = delete;

private:
    static inline std::mutex slot_lock;
    static inline std::optional<std::shared_future<void>> slot;
    std::promise<void> done_;
};

std::string application_title(const fw::App& app) {
    if (auto state = app.try_state<TrayBaseState>()) return state->product_title;
    return app.package_info().name;
}

void log_line(const std::string& text) {
    std::fputs(("[updater] " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Returns the flag's previous value (false when it is not registered).
bool set_quitting(const fw::App& app, bool value) {
    if (auto quitting = app.try_state<QuittingFlag>()) return quitting->value.exchange(value);
    return false;
}

fw::Result<std::unique_ptr<fw::Updater>> create_updater(const fw::App& app) {
    auto facility = app.try_state<fw::UpdaterFacility>();
    if (!facility) return fw::fail("updater is not configured");
    auto updater = facility->create();
    if (updater && !*updater) return fw::fail("updater is not configured");
    return updater;
}

}  // namespace

bool is_release_build() { return fw::release_build; }

void start_periodic_update_checks(const fw::App& app) {
    (void)runtime::start_thread("updater", [app] {
        // Nobody waits for these checks: the first one must not take the processor from the first frame.
        fw::lower_thread_priority();
        periodic_update_loop(app);
    });
}

void periodic_update_loop(const fw::App& app) {
    for (;;) {
        run_update_check(fw::App(app), false);
        runtime::sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kCheckInterval));
    }
}

void check_for_updates_now(const fw::App& app) {
    app.spawn([app] { run_update_check(app, true); });
}

void run_update_check(const fw::App& app, bool interactive) { run_update_check(app, interactive, is_release_build()); }

void run_update_check(const fw::App& app, bool interactive, bool release_build) {
    const std::string title = application_title(app);
    const std::string current = app.package_info().version.text();

    auto updater = create_updater(app);
    if (!updater) {
        log_line("unavailable: " + updater.error());
        if (interactive)
            show_update_message(app, title + " \u2014 Check for Updates",
                                "Could not check for updates.\n\n" + updater.error());
        emit_update_status(app, "error", updater.error());
        return;
    }

    if (interactive) emit_update_status(app, "checking", std::nullopt);

    auto found = (*updater)->check();
    if (!found) {
        log_line("check failed: " + found.error());
        if (interactive)
            show_update_message(app, title + " \u2014 Check for Updates",
                                "Could not check for updates.\n\n" + found.error());
        emit_update_status(app, "error", found.error());
        return;
    }
    std::shared_ptr<fw::Update> update = *found;
    if (!update) {
        if (interactive)
            show_update_message(app, title + " \u2014 Up to Date",
                                "You're running the latest version (" + current + ").");
        emit_update_status(app, "uptodate", current);
        return;
    }

    // The version as the feed wrote it goes to the pages' status event unchanged (as JSON it cannot break out of
    // anything); lines and boxes show it short and escaped.
    const std::string offered_raw = update->version();
    const std::string offered = fw::updater::feed_text(offered_raw);
    log_line("found " + current + " -> " + offered + ", downloading\u2026");

    if (!release_build) {
        if (interactive)
            show_update_message(app, title + " \u2014 Update Available",
                                "Version " + offered + " is available (you have " + current +
                                    ").\n\nInstall a release build to apply updates.");
        emit_update_status(app, "available", offered_raw);
        return;
    }

    // A program that cannot be replaced where it runs (built from source, installed by the system) learns that
    // now, before it downloads a package it would only throw away at every start.
    if (auto installable = update->installable(); !installable) {
        log_line("cannot install " + offered + ": " + installable.error());
        if (interactive)
            show_update_message(app, title + " \u2014 Update Available",
                                "Version " + offered + " is available (you have " + current +
                                    ").\n\nThis installation cannot update itself: " + installable.error());
        emit_update_status(app, "available", offered_raw);
        return;
    }

    if (interactive)
        show_update_message(
            app, title + " \u2014 Update Available",
            "Version " + offered + " is available (you have " + current + ").\n\nDownloading and installing\u2026");
    else
        emit_update_status(app, "available", offered_raw);

    // The quitting flag pauses the cookie poll and lets a window close really close: it is set only once
    // the package is downloaded and verified, for the hook and the install, never for the whole download.
    bool set_here = false;
    auto before_install = [&] {
        set_here = !set_quitting(app, true);
        run_before_quit_hook(app, false);
    };

    fw::Result<> installed;
    {
        InstallTurn turn;
        installed = update->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, before_install);
        // Restarting within the turn keeps a second check from installing again before this process is
        // replaced.
        if (installed) app.restart();
    }

    // A quit that began meanwhile keeps its flag; only the one this install set is taken back.
    if (set_here) set_quitting(app, false);
    log_line("install failed: " + installed.error());
    if (interactive)
        show_update_message(app, title + " \u2014 Update Failed",
                            "Could not install the update.\n\n" + installed.error());
    emit_update_status(app, "error", installed.error());
}

void emit_update_status(const fw::App& app, std::string_view status, std::optional<std::string> detail) {
    fw::Json payload = {{"status", status}, {"detail", detail ? fw::Json(*detail) : fw::Json(nullptr)}};
    (void)app.emit("updater:status", payload);
}

void show_update_message(const fw::App& app, const std::string& title, const std::string& body) {
    // The facility queues the box on the UI thread itself and never waits for it.
    if (auto boxes = app.try_state<fw::MessageBoxes>()) boxes->info(title, body);
}

}  // namespace tray
