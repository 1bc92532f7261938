#pragma once
// The tray icon "main-tray", its menu, the events it emits, and the quit sequence with its before-quit hook.
#include <functional>
#include <optional>
#include <string>

#include "framework/builder.h"
#include "framework/tray.h"

namespace tray {

inline constexpr const char* kTrayId = "main-tray";

// Registers the tray shell's facilities and its page-load hook on the builder.
fw::Builder& install_tray_base(fw::Builder& builder);

// Creates the tray icon (tooltip: the given text, else the product title) and starts the periodic update checks.
fw::Result<> build_tray(const fw::App& app, std::optional<std::string> tooltip);

fw::Result<fw::Menu> build_tray_menu(const fw::App& app);
// Rebuilds the menu and sets it on the tray icon, if there is one.
fw::Result<> refresh_tray_menu(const fw::App& app);

void handle_tray_icon_event(const fw::App& app, const fw::TrayIconEvent& event);
void handle_tray_menu_event(const fw::App& app, const std::string& id);

// Registers the hook run before quitting or installing an update, replacing any earlier one.
void set_before_quit_hook(const fw::App& app, std::function<void(const fw::App&)> hook);
// Runs the hook on a thread "before-quit" and waits for it at most 5 seconds. `take` removes it first, so it
// runs once (quitting); without `take` it stays registered (updates).
void run_before_quit_hook(const fw::App& app, bool take);

// The Quit item: sets the quitting flag, runs the hook on a thread "quit", then destroys the main window,
// hides the tray icon and exits with code 0 on the UI thread.
void quit_application(const fw::App& app);

}  // namespace tray
