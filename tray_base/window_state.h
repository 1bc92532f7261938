#pragma once
// The main window's behaviours: show, hide, always on top, opacity, the start-up rules and close to tray.
#include <atomic>
#include <string>

#include "framework/app.h"

namespace tray {

// Process-wide, false at start.
extern std::atomic<bool> main_window_visible;  // shown by us or focused; cleared on hide and focus loss
extern std::atomic<bool> main_window_shown;    // some show has found the window (never cleared)
extern std::atomic<bool> startup_applied;      // the first apply_window_settings has run (never cleared)

inline constexpr const char* kStartMinimisedArgument = "--start-minimised";

// The window labelled `main_window_label` (without state, the label `TrayBaseConfig` defaults to), else the first
// window, else nullptr.
fw::WindowPtr find_main_window(const fw::App& app);

// Posted to the UI thread; run on the calling thread when posting fails (event loop gone).
void show_main_window(const fw::App& app);
void hide_main_window(const fw::App& app);

// The procedures themselves, on the calling thread (the UI thread).
void run_show_procedure(const fw::App& app);
void run_hide_procedure(const fw::App& app);

void apply_always_on_top(const fw::App& app, bool on);
// Native window opacity, or the page-style fallback when the native step fails.
void apply_opacity(const fw::App& app, double value);
// The native step alone; false when it failed. `value` is clamped to 0..1.
bool apply_native_opacity(fw::Window& window, double value);

// Once, at set-up: always on top, opacity, and (unless a minimised start was asked for) the first show.
void apply_window_settings(const fw::App& app);
// Retries the first show at 150 ms, 550 ms and 1750 ms in case the window was not there yet.
void startup_show_watchdog(const fw::App& app);

void handle_page_load(const fw::App& app, fw::Window& window, const std::string& url, fw::PageLoadKind kind);
void handle_window_event(const fw::App& app, fw::Window& window, const fw::WindowEvent& event);

bool has_start_minimised_argument(const fw::App& app);
bool start_minimised_requested(const fw::App& app);

// The JavaScript shortest decimal form of `value` (1 for 1.0, 0.5 for one half).
std::string shortest_decimal(double value);

}  // namespace tray
