#include "tray_base/state.h"

#include <cmath>
#include <limits>

#include "tray_base/private_file.h"
#include "tray_base/settings_file.h"
#include "tray_base/window_state.h"

namespace tray {

namespace fs = std::filesystem;

namespace {

// The per-user data folder, else the working folder, else ".".
fs::path settings_folder(const fw::App& app) {
    if (auto dir = app.data_dir()) return *dir;
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    return ec ? fs::path(".") : cwd;
}

}  // namespace

fw::Result<> init_tray_base(const fw::App& app, TrayBaseConfig config) {
    const fs::path folder = settings_folder(app);
    // A failure here is reported by the load below, which needs the folder.
    (void)create_private_dirs(folder);
    const fs::path path = folder / config.settings_file_name;
    remove_stale_temporaries(path);

    auto loaded = load_settings(path, config.default_settings);
    if (!loaded) return fw::fail(loaded.error());

    auto state = std::make_shared<TrayBaseState>();
    state->product_title = std::move(config.product_title);
    state->settings_path = path;
    state->main_window_label = std::move(config.main_window_label);
    state->settings = std::move(*loaded);
    state->default_settings = std::move(config.default_settings);
    state->extra_menu_items = std::move(config.extra_menu_items);
    state->show_hide_item = config.show_hide_item;
    state->show_always_on_top_item = config.show_always_on_top_item;
    state->show_window_on_start = config.show_window_on_start;
    app.manage<TrayBaseState>(std::move(state));
    app.manage<QuittingFlag>(std::make_shared<QuittingFlag>());
    return {};
}

bool is_quitting(const fw::App& app) {
    auto flag = app.try_state<QuittingFlag>();
    return flag && flag->value.load();
}

void set_opacity(const fw::App& app, double value) {
    // Kept in the range a file may hold, so a stored value always loads back unchanged.
    const double opacity = normalise_opacity(value);
    if (auto state = app.try_state<TrayBaseState>()) {
        std::lock_guard guard(state->settings_lock);
        if (std::fabs(state->settings.opacity - opacity) > std::numeric_limits<double>::epsilon()) {
            state->settings.opacity = opacity;
            (void)save_settings(state->settings_path, state->settings);
        }
    }
    apply_opacity(app, opacity);
}

}  // namespace tray
