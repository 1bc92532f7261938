#pragma once
// The tray shell's configuration, its settings record and its managed state.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/result.h"

namespace tray {

// One entry of the host's own section of the tray menu; choosing it emits "tray:action" with `id`.
struct ExtraMenuItem {
    std::string id;
    std::string label;
    friend bool operator==(const ExtraMenuItem&, const ExtraMenuItem&) = default;
};

// What the host application hands to `init_tray_base`. The defaults suit a generic host.
struct TrayBaseConfig {
    std::string product_title = "App";
    std::string settings_file_name = "settings.json";
    std::vector<ExtraMenuItem> extra_menu_items;
    std::string main_window_label = "main";
    std::map<std::string, fw::Json> default_settings;
    bool show_hide_item = true;
    bool show_always_on_top_item = true;
    bool show_window_on_start = true;
};

// The contents of the settings file.
struct PersistedSettings {
    std::optional<fw::Json> window_bounds;  // carried as found, never interpreted
    double opacity = 1.0;
    std::map<std::string, fw::Json> extra;  // every entry the tray shell does not know, kept as found
    bool always_on_top = false;
    bool start_minimised = false;
};

using BeforeQuitHook = std::function<void(const fw::App&)>;

// Registered once by `init_tray_base` and kept until the process ends. The copied configuration fields never
// change and are read without a lock. No code holds two of the locks below at once.
struct TrayBaseState {
    std::string product_title;
    std::filesystem::path settings_path;
    std::string main_window_label;

    // Every change of `settings` is made and saved to `settings_path` while this lock is held. Not re-entrant.
    std::mutex settings_lock;
    PersistedSettings settings;

    std::map<std::string, fw::Json> default_settings;

    std::mutex extra_menu_items_lock;
    std::vector<ExtraMenuItem> extra_menu_items;

    std::mutex before_quit_hook_lock;
    std::shared_ptr<const BeforeQuitHook> before_quit_hook;

    bool show_hide_item = true;
    bool show_always_on_top_item = true;
    bool show_window_on_start = true;
};

// Set when the application is about to quit or install an update; closing the main window then really closes it.
struct QuittingFlag {
    std::atomic<bool> value{false};
};

// Whether the quitting flag is set (false when it is not registered).
bool is_quitting(const fw::App& app);

// Loads (or creates) the settings file in the per-user data folder and registers `TrayBaseState` and the
// quitting flag. An unreadable file (not UTF-8, no access) is an error and is left untouched.
fw::Result<> init_tray_base(const fw::App& app, TrayBaseConfig config);

// Stores the opacity (saved when it changed) and applies it to the main window.
void set_opacity(const fw::App& app, double value);

}  // namespace tray
