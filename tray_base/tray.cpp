#include "tray_base/tray.h"

#include "framework/dev/dev_switches.h"
#include "tray_base/launch_at_login.h"
#include "tray_base/settings_file.h"
#include "tray_base/state.h"
#include "tray_base/updater/update_flow.h"
#include "tray_base/window_state.h"

namespace tray {

namespace {

// Keeps the host's ids apart from the built-in ones: a host entry "quit" gets the menu id
// "extra:quit", so choosing it does not quit.
constexpr std::string_view kExtraPrefix = "extra:";

fw::MenuItem item(std::string id, std::string label, bool enabled = true) {
    return {fw::MenuItem::Kind::item, std::move(id), std::move(label), enabled, false};
}

fw::MenuItem check_item(std::string id, std::string label, bool checked) {
    return {fw::MenuItem::Kind::check, std::move(id), std::move(label), true, checked};
}

// Inverts one flag and saves under the settings lock; the save's failure is ignored (the new value is in
// effect and in the event payload). Returns the new value, or nullopt without state.
std::optional<bool> toggle_setting(const fw::App& app, bool PersistedSettings::*flag) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return std::nullopt;
    // Released on return, so the callers can go on to emit_settings_changed and refresh_tray_menu,
    // which take this same non-re-entrant lock again.
    std::lock_guard guard(state->settings_lock);
    bool value = !(state->settings.*flag);
    state->settings.*flag = value;
    (void)save_settings(state->settings_path, state->settings);
    return value;
}

// Emitted while the settings lock is held, so the payload is the record as saved; listeners must not take
// the settings lock.
void emit_settings_changed(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return;
    // The lock was free since the toggle, so the payload may already include a later change.
    std::lock_guard guard(state->settings_lock);
    (void)app.emit("settings:changed", settings_to_json(state->settings));
}

// The menu is rebuilt last and reads the record again, so its tick shows the stored value.
void toggle_always_on_top(const fw::App& app) {
    auto value = toggle_setting(app, &PersistedSettings::always_on_top);
    if (!value) return;
    apply_always_on_top(app, *value);
    emit_settings_changed(app);
    (void)refresh_tray_menu(app);
}

void toggle_start_minimised(const fw::App& app) {
    auto value = toggle_setting(app, &PersistedSettings::start_minimised);
    if (!value) return;
    sync_launch_at_login(app);
    // Only switching the setting off brings the window up; switching it on leaves the window as it
    // is.
    if (!*value) show_main_window(app);
    emit_settings_changed(app);
    (void)refresh_tray_menu(app);
}

// Removes repeated prefixes too: "extra:extra:a" gives "a". The result points into the caller's
// string and must not outlive it.
std::string_view strip_extra_prefixes(std::string_view id) {
    while (id.starts_with(kExtraPrefix)) id.remove_prefix(kExtraPrefix.size());
    return id;
}

fw::Result<> start_update_checks(const fw::App& app) {
    if (!fw::dev::startup_switch("no-update-check")) start_periodic_update_checks(app);
    return {};
}

}  // namespace

fw::Builder& install_tray_base(fw::Builder& builder) {
    builder.url_opener(true);
    // A second launch only brings the running instance forward; its arguments (even "--start-minimised") and
    // working folder do not matter.
    builder.single_instance([](const fw::App& app, std::vector<std::string>, std::string) { show_main_window(app); });
    // The login entry starts the program without arguments: the "Start Minimised" setting keeps it hidden.
    builder.autostart({});
    builder.updater();
    builder.on_page_load(handle_page_load);
    return builder;
}

fw::Result<> build_tray(const fw::App& app, std::optional<std::string> tooltip) {
    // Without a tray the update checks still run, and the state is not needed.
    if (fw::dev::startup_switch("no-tray")) return start_update_checks(app);
    auto& state = app.state<TrayBaseState>();
    auto menu = build_tray_menu(app);
    if (!menu) return fw::fail(menu.error());
    const auto& icon = app.default_window_icon();
    if (!icon) return fw::fail("default window icon");

    fw::TrayOptions options;
    options.id = kTrayId;
    options.icon = *icon;
    // A given but empty tooltip still takes precedence over the product title.
    options.tooltip = tooltip ? std::move(*tooltip) : state.product_title;
    options.menu = std::move(*menu);
    options.menu_on_left_click = false;  // a left click shows the window; the menu is on the right button
    // Both callbacks run after this function has returned, so they hold their own copy of `app`
    // instead of a reference.
    options.on_menu = [app](const std::string& id) { handle_tray_menu_event(app, id); };
    options.on_icon = [app](const fw::TrayIconEvent& event) { handle_tray_icon_event(app, event); };
    auto created = app.create_tray(options);
    if (!created) return fw::fail(created.error());
    // Comes last: when the menu, the icon or the tray fails, no update thread has been started.
    return start_update_checks(app);
}

fw::Result<fw::Menu> build_tray_menu(const fw::App& app) {
    auto& state = app.state<TrayBaseState>();
    PersistedSettings settings;
    {
        // Copied in a short scope, so this lock is released before the one for the extra items is
        // taken.
        std::lock_guard guard(state.settings_lock);
        settings = state.settings;
    }

    fw::Menu menu;
    menu.push_back(item("show", "Show " + state.product_title));
    if (state.show_hide_item) menu.push_back(item("hide", "Hide " + state.product_title));
    menu.push_back(fw::MenuItem::separator());
    if (state.show_always_on_top_item)
        menu.push_back(check_item("always-on-top", "Always on Top", settings.always_on_top));
    menu.push_back(check_item("start-minimised", "Start Minimised", settings.start_minimised));

    std::vector<ExtraMenuItem> extras;
    {
        std::lock_guard guard(state.extra_menu_items_lock);
        extras = state.extra_menu_items;
    }
    // Without extras this separator is left out too, otherwise two would follow each other.
    if (!extras.empty()) {
        menu.push_back(fw::MenuItem::separator());
        for (const auto& extra : extras) menu.push_back(item(std::string(kExtraPrefix) + extra.id, extra.label));
    }

    menu.push_back(fw::MenuItem::separator());
    menu.push_back(item("check-updates", "Check for Updates"));
    menu.push_back(item("version", "Version " + app.package_info().version.text(), false));
    menu.push_back(item("quit", "Quit"));
    return menu;
}

fw::Result<> refresh_tray_menu(const fw::App& app) {
    auto menu = build_tray_menu(app);
    if (!menu) return fw::fail(menu.error());
    auto icon = app.tray(kTrayId);
    // No icon, as after a "no-tray" start, counts as success, so the toggles work without a tray.
    if (!icon) return {};
    return icon->set_menu(std::move(*menu));
}

void handle_tray_icon_event(const fw::App& app, const fw::TrayIconEvent& event) {
    if (event.button != fw::MouseButton::left) return;
    // Acts on the release, not the press, so one click does not show the window twice.
    bool released_click = event.kind == fw::TrayIconEventKind::click && event.released;
    if (released_click || event.kind == fw::TrayIconEventKind::double_click) show_main_window(app);
}

void handle_tray_menu_event(const fw::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "hide") {
        hide_main_window(app);
    } else if (id == "quit") {
        quit_application(app);
    } else if (id == "always-on-top") {
        toggle_always_on_top(app);
    } else if (id == "start-minimised") {
        toggle_start_minimised(app);
    } else if (id == "check-updates") {
        // Returns before the check has run; its outcome follows separately as "updater:status".
        check_for_updates_now(app);
        (void)app.emit("tray:check-updates", nullptr);
    } else if (id.starts_with(kExtraPrefix)) {
        (void)app.emit("tray:action", std::string(strip_extra_prefixes(id)));
    }
    // Anything else, "version" among them, is not an action.
}

}  // namespace tray
