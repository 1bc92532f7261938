#include "app/capabilities.h"

#include <array>
#include <string_view>

#include "service_base/main_window.h"

namespace app {

namespace {

// Operation names are "<facility>:<operation>" in kebab case; the backend's bridge asks for these names.
constexpr std::array<std::string_view, 8> kAppInfo = {
    "app:name",
    "app:version",
    "app:identifier",
    "app:bundle-type",
    "app:framework-version",
    "app:supports-multiple-windows",
    "app:register-listener",
    "app:remove-listener",
};

// The written size must equal the number of names. Too many names do not compile, but too few
// compile and leave empty views at the end: a size of 4 with these three names would make
// grant_all add a fourth grant with an empty operation name.
constexpr std::array<std::string_view, 3> kAutostart = {
    "autostart:enable",
    "autostart:disable",
    "autostart:is-enabled",
};

// These give four of the six event entries in the finished table; build_permissions adds two of
// them a second time.
constexpr std::array<std::string_view, 4> kEvents = {
    "event:emit",
    "event:emit-to",
    "event:listen",
    "event:unlisten",
};

constexpr std::array<std::string_view, 5> kImages = {
    "image:from-bytes", "image:from-path", "image:new", "image:rgba", "image:size",
};

constexpr std::array<std::string_view, 22> kMenus = {
    "menu:new",
    "menu:create-default",
    "menu:get",
    "menu:append",
    "menu:prepend",
    "menu:insert",
    "menu:remove",
    "menu:remove-at",
    "menu:items",
    "menu:text",
    "menu:set-text",
    "menu:is-enabled",
    "menu:set-enabled",
    "menu:is-checked",
    "menu:set-checked",
    "menu:set-accelerator",
    "menu:set-icon",
    "menu:popup",
    "menu:set-as-app-menu",
    "menu:set-as-window-menu",
    // Installs that exist only on macOS; harmless elsewhere.
    "menu:set-as-help-menu",
    "menu:set-as-windows-menu",
};

constexpr std::array<std::string_view, 16> kNotifications = {
    "notification:show",
    "notification:notify",
    "notification:batch",
    "notification:cancel",
    "notification:get-active",
    "notification:get-pending",
    "notification:remove-active",
    "notification:is-permission-granted",
    "notification:check-permissions",
    "notification:request-permission",
    "notification:permission-state",
    "notification:register-action-types",
    "notification:register-listener",
    "notification:create-channel",
    "notification:delete-channel",
    "notification:list-channels",
};

// The open-url spelling is also the one operation that parse_bridge_message accepts, so the two
// strings have to change together.
constexpr std::array<std::string_view, 2> kOpener = {
    "opener:open-url",
    "opener:reveal-item-in-dir",
};

constexpr std::array<std::string_view, 8> kPaths = {
    "path:resolve-directory", "path:resolve", "path:normalize", "path:join",
    "path:dirname",           "path:extname", "path:basename",  "path:is-absolute",
};

// An array of one lets this group go through grant_all like the others.
constexpr std::array<std::string_view, 1> kResources = {"resources:close"};

constexpr std::array<std::string_view, 12> kTray = {
    "tray:new",
    "tray:get-by-id",
    "tray:remove-by-id",
    "tray:set-icon",
    "tray:set-icon-as-template",
    "tray:set-icon-with-as-template",
    "tray:set-menu",
    "tray:set-show-menu-on-left-click",
    "tray:set-temp-dir-path",
    "tray:set-title",
    "tray:set-tooltip",
    "tray:set-visible",
};

constexpr std::array<std::string_view, 4> kWebviews = {
    "webview:list",
    "webview:position",
    "webview:size",
    "webview:toggle-devtools",
};

// Only the last five names, from toggle-maximize on, act on the window; the rest ask about
// windows, monitors or the cursor. Setting the title, size or position has no entry, so pages hold
// no grant for it.
constexpr std::array<std::string_view, 32> kWindows = {
    "window:list",
    "window:title",
    "window:theme",
    "window:scale-factor",
    "window:inner-position",
    "window:outer-position",
    "window:inner-size",
    "window:outer-size",
    "window:cursor-position",
    "window:activity-name",
    "window:scene-identifier",
    "window:current-monitor",
    "window:primary-monitor",
    "window:available-monitors",
    "window:monitor-from-point",
    "window:is-fullscreen",
    "window:is-minimized",
    "window:is-maximized",
    "window:is-focused",
    "window:is-decorated",
    "window:is-resizable",
    "window:is-maximizable",
    "window:is-minimizable",
    "window:is-closable",
    "window:is-visible",
    "window:is-enabled",
    "window:is-always-on-top",
    "window:toggle-maximize",
    "window:show",
    "window:hide",
    "window:close",
    "window:focus",
};

// The grant every listed operation carries: the window "main", the application's own content only.
fw::Grant main_window_grant(std::string_view operation) {
    return fw::Grant{std::string(operation), {std::string(svc::main_window_label)}, true};
}

// A template because the length is part of each array's type, and the groups differ in length.
template <std::size_t N>
void grant_all(fw::Permissions& table, const std::array<std::string_view, N>& operations) {
    for (auto operation : operations) table.grants.push_back(main_window_grant(operation));
}

}  // namespace

// A new array has no effect until it gets its own grant_all call here. The twelve arrays hold 117
// names, and the two repeated event entries bring the table to 119 grants.
fw::Permissions build_permissions() {
    fw::Permissions table;
    grant_all(table, kAppInfo);
    grant_all(table, kAutostart);
    grant_all(table, kEvents);
    // Emitting and listening come in twice, from two permission sets that both include them; the second
    // entry grants nothing new.
    table.grants.push_back(main_window_grant("event:emit"));
    table.grants.push_back(main_window_grant("event:listen"));
    grant_all(table, kImages);
    grant_all(table, kMenus);
    grant_all(table, kNotifications);
    grant_all(table, kOpener);
    grant_all(table, kPaths);
    grant_all(table, kResources);
    grant_all(table, kTray);
    grant_all(table, kWebviews);
    grant_all(table, kWindows);
    // Kept apart from the grants: a grant names an operation, while these patterns name addresses.
    // The mailto and tel patterns stop at the colon because such addresses have no "//" part.
    table.url_opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return table;
}

}  // namespace app
