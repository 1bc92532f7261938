// The cookie store's threads: the restore at start and the poll after it, the exit flush, and sign-out.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string_view>

#include "framework/dev/dev_switches.h"
#include "framework/system/file_identity.h"
#include "framework/system/file_ops.h"
#include "service_base/cookie_state.h"
#include "service_base/cookie_store.h"
#include "service_base/main_window.h"
#include "service_base/service_host.h"
#include "tray_base/private_file.h"
#include "tray_base/runtime.h"
#include "tray_base/state.h"
#include "tray_base/window_state.h"

namespace svc {

namespace {

// A failed persist writes nothing (a failed write leaves the old file in place): the lines of the poll and the exit
// say so, since a jar the engine could not give, its helpers ending, is what they meet at a session's end.
constexpr const char* kept_as_written = "; cookies.json kept as last written";

// Writes the empty store. Bumping the generation first makes any persist still in flight skip its write, so
// cookies captured before the sign-out cannot land after it.
fw::Result<> empty_store(const fw::App& app, CookieStoreState& state) {
    auto path = cookie_file_path(app);
    if (!path) return fw::fail(path.error());
    {
        std::lock_guard guard(state.write_lock);
        ++state.generation;
        if (auto made = tray::create_private_dirs(path->parent_path()); !made) return fw::fail(made.error());
        if (auto written = write_store_file(*path, "[]"); !written)
            return fw::fail("write cookies.json: " + written.error().reason);
        state.written_generation.store(state.generation.load());
    }
    auto identity = fw::files::file_identity(*path);
    std::lock_guard guard(state.snapshot_lock);
    state.last_written.clear();
    state.written_signed_in = false;
    if (identity) state.known_store = CookieStoreState::KnownStore{*identity, false};
    return {};
}

// The exit flush's work, on a worker thread: from here on the exit proceeds, the store is written, and the
// application exits with code 0.
void flush_then_exit(const fw::App& app) {
    if (auto flag = app.try_state<tray::QuittingFlag>()) flag->value.exchange(true);
    persist_on_exit(app);
    app.exit(0);  // proceeds: the quitting flag is set and the flush is marked as started
}

}  // namespace

void restore_then_navigate(const fw::App& app, const fw::WindowPtr& window, const std::string& start_url,
                           const CookieClock& clock) {
    for (auto delay : restore_delays) {
        if (fw::dev::startup_switch("no-cookie-restore")) break;
        if (delay.count() > 0) clock.sleep(delay);
        auto restored = window ? restore_cookies(app, *window, clock)
                               : fw::Result<bool>(fw::fail("with_webview: no main web view"));
        if (!restored) {
            log_cookies("restore retry: " + restored.error());
            continue;
        }
        if (*restored) {
            log_cookies("restored persisted Nimbo cookies");
            clock.sleep(restore_settle_delay);
        } else {
            log_cookies("no persisted cookies");
        }
        break;
    }
    // The service is loaded whether or not the restore worked: signed out is better than a blank window.
    if (!window) return;
    if (auto navigated = window->navigate(start_url); !navigated)
        log_cookies("navigate after restore: " + navigated.error());
}

void run_cookie_poll(const fw::App& app, const fw::WindowPtr& window, const CookieClock& clock) {
    if (!window) return;
    auto& state = cookie_store_state(app);
    for (;;) {
        if (state.exit_flush_handed_to_poll.exchange(false)) return flush_then_exit(app);
        clock.sleep(cookie_poll_interval);
        if (state.exit_flush_handed_to_poll.exchange(false)) return flush_then_exit(app);
        // While quitting the poll writes nothing, but it keeps running: an update install sets the flag and
        // clears it again when the install fails, and the cookies must go on being kept after that.
        if (tray::is_quitting(app) || state.restore_busy.load()) continue;
        // A quit that begins during the persist may destroy the window under it: that failure is not reported.
        if (auto persisted = persist_cookies(app, *window, clock); !persisted && !tray::is_quitting(app))
            log_cookies("poll: " + persisted.error() + kept_as_written);
    }
}

// A persist that was killed between writing its temporary file ("cookies.tmp.<pid>") and the rename leaves it
// behind; only one instance runs, so at start every such file of another process is stale.
void remove_stale_cookie_temporaries(const fw::App& app) {
    auto path = cookie_file_path(app);
    if (!path) return;
    const std::string prefix = path->stem().string() + ".tmp.";
    const std::string own = prefix + std::to_string(fw::files::process_id());
    std::error_code error;
    for (std::filesystem::directory_iterator it(path->parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == own || !name.starts_with(prefix) || name.size() == prefix.size()) continue;
        if (!std::ranges::all_of(name.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; })) continue;
        if (it->is_regular_file(error)) std::filesystem::remove(it->path(), error);
    }
}

void start_cookie_restore(const fw::App& app, fw::WindowPtr window, std::string start_url) {
    bool started = tray::runtime::start_thread("", [app, window, start_url] {
        remove_stale_cookie_temporaries(app);
        auto clock = system_cookie_clock();
        restore_then_navigate(app, window, start_url, clock);
        run_cookie_poll(app, window, clock);
    });
    if (!started) {
        std::fprintf(stderr, "failed to spawn thread\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}

void persist_on_exit(const fw::App& app) {
    auto window = app.window(main_window_label);
    if (!window) return;
    // Nothing is written on any failure: a jar that could not be read from the engine (its helpers ending with
    // the program, as at a session's end) leaves the store as it was last written.
    if (auto persisted = persist_cookies(app, *window); !persisted)
        log_cookies("persist: " + persisted.error() + kept_as_written);
}

void handle_exit_request(const fw::App& app, fw::RunEvent& event) {
    if (event.kind != fw::RunEvent::Kind::exit_requested) return;
    if (tray::is_quitting(app)) return;
    auto& state = cookie_store_state(app);
    if (state.exit_flush_started.exchange(true)) return;  // a second request while flushing exits at once

    bool started = tray::runtime::start_thread("exit-persist", [app] { flush_then_exit(app); });
    if (started) {
        if (event.prevent_exit) event.prevent_exit();
        return;
    }
    // This runs on the UI thread, where the web view refuses cookie calls, so the flush cannot happen here. The
    // cookie poll runs for as long as the main window exists: it flushes at its next turn and then exits.
    if (!app.window(main_window_label)) return;  // nothing to flush: let the exit proceed
    log_cookies("exit flush: no thread of its own; the cookie poll writes the store and exits");
    state.exit_flush_handed_to_poll.exchange(true);
    if (event.prevent_exit) event.prevent_exit();
}

void sign_out_now(const fw::App& app, fw::Window& window, const std::string& start_url, const CookieClock& clock) {
    auto& state = cookie_store_state(app);
    fw::Result<> emptied;
    {
        RestoreBusy busy(state);
        {
            std::lock_guard guard(state.snapshot_lock);
            ++state.sign_outs;
        }
        if (auto live = window.cookies()) {
            for (const auto& cookie : *live) {
                if (!cookie.domain) continue;
                std::string_view domain = *cookie.domain;
                if (domain.starts_with('.')) domain.remove_prefix(1);
                if (!is_service_domain(domain)) continue;
                if (auto deleted = window.delete_cookie(cookie); !deleted)
                    log_cookies("delete failed: " + deleted.error());
            }
        }
        if (auto cleared = window.clear_browsing_data(); !cleared)
            log_cookies("clear browsing data: " + cleared.error());
        emptied = empty_store(app, state);
    }
    if (!emptied) log_cookies("sign out: " + emptied.error());
    clear_host_preference(app);
    clock.sleep(sign_out_navigate_delay);
    if (auto navigated = window.navigate(start_url); !navigated)
        log_cookies("navigate after sign out: " + navigated.error());
    tray::show_main_window(app);
}

void sign_out(const fw::App& app, std::string start_url) {
    auto window = app.window(main_window_label);
    if (!window) return;
    bool started = tray::runtime::start_thread("", [app, window, start_url = std::move(start_url)] {
        sign_out_now(app, *window, start_url, system_cookie_clock());
    });
    if (!started) log_cookies("sign out: failed to spawn thread");
}

}  // namespace svc
