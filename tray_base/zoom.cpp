/*
 * Moves the main window's page zoom along a fixed table of steps and keeps the level among the
 * extra settings. A zoom key reads the stored level, picks the neighbouring step and hands it to
 * set_zoom, which stores, saves and applies it. The same key handler also reloads, hides and
 * quits.
 */
#include "tray_base/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "tray_base/settings_file.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"

namespace tray {

namespace {

// The usual browser steps: fine around 100 %, coarser further out.
constexpr std::array kSteps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels this close count as equal, so a stored 1.1 read back as 1.1000000000000001 still moves by one step.
constexpr double kSame = 1e-6;

double current_zoom(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return 1.0;
    std::lock_guard guard(state->settings_lock);
    return stored_zoom(state->settings);
}

}  // namespace

// From 1.2, up gives 1.25 and down gives 1.1. At 3.0, up finds no larger step and stays at 3.0.
double zoom_step(double current, int direction) {
    if (direction == 0 || !std::isfinite(current)) return 1.0;
    if (direction > 0) {
        for (double step : kSteps)
            if (step > current + kSame) return step;
        return kSteps.back();
    }
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (*it < current - kSame) return *it;
    return kSteps.front();
}

double stored_zoom(const PersistedSettings& settings) {
    auto entry = settings.extra.find(std::string(kZoomKey));
    if (entry == settings.extra.end() || !entry->second.is_number()) return 1.0;
    double level = entry->second.get<double>();
    // The tolerance accepts a limit that was stored with a rounding error. A level further out,
    // such as 3.5, falls back to 1.0 here, whereas set_zoom would clamp it to 3.0.
    if (!std::isfinite(level) || level < kMinZoom - kSame || level > kMaxZoom + kSame) return 1.0;
    return level;
}

void set_zoom(const fw::App& app, double level) {
    level = std::isfinite(level) ? std::clamp(level, kMinZoom, kMaxZoom) : 1.0;
    if (auto state = app.try_state<TrayBaseState>()) {
        std::lock_guard guard(state->settings_lock);
        // Indexing creates a missing entry. That entry is not a number yet, so the first level is
        // saved even when it is 1.0.
        auto& entry = state->settings.extra[std::string(kZoomKey)];
        bool same = entry.is_number() && std::fabs(entry.get<double>() - level) <= kSame;
        if (!same) {
            // Memory is updated before the file, so after a failed save the new level still holds
            // for this run.
            entry = level;
            if (auto saved = save_settings(state->settings_path, state->settings); !saved)
                std::fprintf(stderr, "[tray] zoom level not saved: %s\n", saved.error().c_str());
        }
    }
    // Applied even when the stored level is unchanged, and after the settings lock is released, so
    // no window call runs under it.
    if (auto window = find_main_window(app)) (void)window->set_zoom(level);
}

void apply_stored_zoom(const fw::App& app) {
    double level = current_zoom(app);
    if (auto window = find_main_window(app)) (void)window->set_zoom(level);
}

void handle_shortcut(const fw::App& app, fw::Window& window, fw::Shortcut shortcut) {
    // Once quitting has begun (a held Ctrl+Q repeats), the window is on its way out: no key starts anything more.
    if (is_quitting(app)) return;
    switch (shortcut) {
        case fw::Shortcut::reload:
            (void)window.reload();
            return;
        case fw::Shortcut::zoom_in:
            // current_zoom has released the settings lock by the time set_zoom takes it.
            set_zoom(app, zoom_step(current_zoom(app), +1));
            return;
        case fw::Shortcut::zoom_out:
            set_zoom(app, zoom_step(current_zoom(app), -1));
            return;
        case fw::Shortcut::zoom_reset:
            set_zoom(app, 1.0);
            return;
        case fw::Shortcut::close_window:
            hide_main_window(app);
            return;
        case fw::Shortcut::quit:
            quit_application(app);
            return;
        case fw::Shortcut::find:
        case fw::Shortcut::find_next:
        case fw::Shortcut::find_previous:
            return;
    }
}

}  // namespace tray
