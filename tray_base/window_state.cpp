/*
 * Shows, hides and fades the main window, and decides at start whether it appears at all. Show and
 * hide requests are posted to the UI thread, where the procedures look the window up afresh and
 * update the shared atomic flags. Set-up, a finished page load and a watchdog thread can each ask
 * for the first show; the latter two check the flags first, so they do not ask again once a show
 * has succeeded. Settings are read as copies taken under the lock.
 */
#include "tray_base/window_state.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "tray_base/runtime.h"
#include "tray_base/state.h"

namespace tray {

using namespace std::chrono_literals;

std::atomic<bool> main_window_visible{false};
std::atomic<bool> main_window_shown{false};
std::atomic<bool> startup_applied{false};

namespace {

// Six lookups with five pauses of 10 ms between them, so a missing window holds the calling thread
// for about 50 ms.
constexpr int kShowAttempts = 6;

std::string main_label(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    return state ? state->main_window_label : TrayBaseConfig{}.main_window_label;
}

// A copy taken under the settings lock, so that no window operation runs while the lock is held.
std::optional<PersistedSettings> settings_copy(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return std::nullopt;
    std::lock_guard guard(state->settings_lock);
    return state->settings;
}

// NaN is tested first because std::clamp would pass it through, and rounding it to an integer
// later has no defined result. It counts as fully opaque.
double clamp_unit(double value) { return std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0); }

// Focus counts too: a window that gained focus without the show procedure needs no further
// attempt.
bool nothing_shown_yet() { return !main_window_visible.load() && !main_window_shown.load(); }

}  // namespace

fw::WindowPtr find_main_window(const fw::App& app) {
    if (auto window = app.window(main_label(app))) return window;
    auto all = app.windows();
    return all.empty() ? nullptr : all.front();
}

void run_show_procedure(const fw::App& app) {
    fw::WindowPtr window;
    for (int attempt = 0; attempt < kShowAttempts; ++attempt) {
        window = find_main_window(app);
        if (window) break;
        if (attempt + 1 < kShowAttempts) runtime::sleep(10ms);
    }
    if (!window) return;  // no flag set, so a later attempt can still show it

    auto settings = settings_copy(app);
    // Without settings this is false. When it is true, the brief raise below is skipped, since its
    // second half would take away the on-top state the user chose.
    const bool always_on_top = settings && settings->always_on_top;
    (void)window->unminimize();
    (void)window->show();
    (void)window->bring_to_front();
    // Being put on top for a moment raises the window above others even where the desktop is reluctant to
    // let a program take the foreground.
    if (!always_on_top) (void)window->set_always_on_top(true);
    (void)window->set_focus();
    if (!always_on_top) {
        (void)window->set_always_on_top(false);
        (void)window->set_always_on_top(false);
    }
    if (settings) (void)apply_native_opacity(*window, settings->opacity);
    main_window_visible = true;
    main_window_shown = true;
}

void run_hide_procedure(const fw::App& app) {
    auto window = find_main_window(app);
    if (!window) return;
    (void)window->hide();
    // main_window_shown stays set, so neither the watchdog nor a page reload brings back a window
    // that was hidden on purpose.
    main_window_visible = false;
}

void show_main_window(const fw::App& app) {
    if (!app.post([app] { run_show_procedure(app); })) run_show_procedure(app);
}

void hide_main_window(const fw::App& app) {
    if (!app.post([app] { run_hide_procedure(app); })) run_hide_procedure(app);
}

void apply_always_on_top(const fw::App& app, bool on) {
    if (auto window = find_main_window(app)) (void)window->set_always_on_top(on);
}

bool apply_native_opacity(fw::Window& window, double value) {
    // Halves round away from zero: 0.5 gives 127.5 and so alpha 128, while 1.0 gives 255.
    long alpha = std::lround(clamp_unit(value) * 255.0);
    alpha = std::clamp(alpha, 0L, 255L);
    return window.set_native_opacity(static_cast<std::uint8_t>(alpha)).has_value();
}

std::string shortest_decimal(double value) {
    char buffer[64];
    // Without a format or precision, to_chars writes the shortest text that reads back as the same
    // double, and it ignores the locale, so no decimal comma can get into the style text.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return "1";
    return std::string(buffer, end);
}

void apply_opacity(const fw::App& app, double value) {
    const double x = clamp_unit(value);
    auto window = find_main_window(app);
    if (!window) return;
    // When the native step works, any page style left by an earlier fallback is cleared; otherwise
    // the two fades would multiply.
    if (apply_native_opacity(*window, x)) {
        (void)window->eval("document.documentElement.style.opacity = '';");
    } else {
        // Without the native step the page fades itself.
        (void)window->eval("document.documentElement.style.opacity = '" + shortest_decimal(x) + "';");
    }
}

void apply_window_settings(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return;
    auto settings = settings_copy(app);
    // The copy is empty only without state, which was ruled out above, so it can be dereferenced.
    apply_always_on_top(app, settings->always_on_top);
    apply_opacity(app, settings->opacity);

    // The exchange marks start-up as done even if a minimised start returns just below. Later
    // calls therefore reapply on-top and opacity but never show the window.
    if (startup_applied.exchange(true)) return;
    if (has_start_minimised_argument(app)) return;
    if (settings->start_minimised) return;
    if (state->show_window_on_start) {
        show_main_window(app);
        runtime::start_thread("", [app] { startup_show_watchdog(app); });
    }
}

// Sleeps between attempts, so it needs a thread of its own. The flags and the minimised setting
// are read again after each pause, because the window may have appeared or the setting changed
// meanwhile.
void startup_show_watchdog(const fw::App& app) {
    runtime::sleep(150ms);
    if (!nothing_shown_yet() || has_start_minimised_argument(app)) return;
    if (auto settings = settings_copy(app); settings && settings->start_minimised) return;

    show_main_window(app);
    runtime::sleep(400ms);
    if (!nothing_shown_yet() || start_minimised_requested(app)) return;

    show_main_window(app);
    runtime::sleep(1200ms);
    if (!nothing_shown_yet() || start_minimised_requested(app)) return;

    show_main_window(app);
}

// Runs for reloads as well as the first load. Once the window has been shown, main_window_shown
// stops it here, so reloading a page hidden in the tray does not pop the window up.
void handle_page_load(const fw::App& app, fw::Window& window, const std::string&, fw::PageLoadKind kind) {
    if (kind != fw::PageLoadKind::finished) return;
    if (window.label() != main_label(app)) return;
    if (has_start_minimised_argument(app)) return;
    auto state = app.try_state<TrayBaseState>();
    if (auto settings = settings_copy(app); settings && settings->start_minimised) return;
    if ((!state || state->show_window_on_start) && !main_window_shown.load()) show_main_window(app);
}

void handle_window_event(const fw::App& app, fw::Window& window, const fw::WindowEvent& event) {
    switch (event.kind) {
        case fw::WindowEventKind::close_requested: {
            auto quitting = app.try_state<QuittingFlag>();
            if (quitting && quitting->value.load()) return;  // quitting: let it close
            if (window.label() != main_label(app)) return;
            if (event.prevent_close) event.prevent_close();
            hide_main_window(app);
            return;
        }
        case fw::WindowEventKind::focused:
            // Losing focus clears the flag even though the window may still be on screen, so false
            // does not prove that it is hidden.
            if (window.label() == main_label(app)) main_window_visible = event.focused;
            return;
        default:
            return;
    }
}

bool has_start_minimised_argument(const fw::App& app) {
    auto args = app.args();
    return std::ranges::find(args, std::string(kStartMinimisedArgument)) != args.end();
}

bool start_minimised_requested(const fw::App& app) {
    if (has_start_minimised_argument(app)) return true;
    auto settings = settings_copy(app);
    return settings && settings->start_minimised;
}

}  // namespace tray
