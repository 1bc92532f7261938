#pragma once
// The main window's page zoom: its steps, its settings entry "zoomLevel", and the shortcut keys of the window.
#include <string_view>

#include "framework/app.h"
#include "framework/desktop/shortcuts.h"
#include "tray_base/state.h"

namespace tray {

inline constexpr std::string_view kZoomKey = "zoomLevel";
inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 3.0;

// The next zoom step above (direction > 0) or below (direction < 0) `current`, kept within the smallest and
// largest step; a level between two steps moves to the neighbouring one. Direction 0 gives 1.0.
double zoom_step(double current, int direction);

// The stored level: the entry when it is a finite number within kMinZoom..kMaxZoom, else 1.0.
double stored_zoom(const PersistedSettings& settings);

// Stores the level (saved when it changed, with the other settings' file rules) and applies it to the main
// window. A level outside the range is clamped; one that is not a number resets to 1.0.
void set_zoom(const fw::App& app, double level);

// Applies the stored level to the main window (at start).
void apply_stored_zoom(const fw::App& app);

// What a shortcut key of the main window does: reload, zoom, hide to the tray (as the close button does) or
// quit (as the tray's Quit does). The find keys belong to the backend's find bar and do nothing here.
void handle_shortcut(const fw::App& app, fw::Window& window, fw::Shortcut shortcut);

}  // namespace tray
