#pragma once
// The StatusNotifierItem's shared record: what the item serves and where it stands with the desktop's watcher.
// Internal to the Linux tray (gtk_tray.cpp serves the item, gtk_tray_registration.cpp keeps it registered).
#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/tray.h"

namespace fw::gtk {

inline constexpr const char* item_path = "/StatusNotifierItem";
inline constexpr const char* menu_path = "/StatusNotifierItem/Menu";
inline constexpr const char* item_interface = "org.kde.StatusNotifierItem";
inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* watcher_path = "/StatusNotifierWatcher";

// Everything the item serves. GLib callbacks reach it through a weak reference, so a callback that arrives
// after the tray was dropped does nothing.
struct Item {
    Item();
    ~Item();
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    std::string id, tooltip, bus_name;
    bool menu_on_left_click = false;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;

    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    GVariant* pixmaps = nullptr;
    DbusmenuServer* menu_server = nullptr;
    guint object_id = 0, owner_id = 0, watch_id = 0, host_signal_id = 0, dropped_signal_id = 0;
    bool visible = true, name_owned = false, watcher_present = false, told_no_host = false;
    // The bus name is what makes hosts read the item, and a host reads the menu as soon as the item registers:
    // the name is owned only once the menu object answers on the bus.
    bool menu_served = false;
    std::shared_ptr<void> menu_wait;
    // Registration: a host that has just taken the watcher's name may not serve it yet, so a failed attempt is
    // tried again after a growing pause. `lost` is set once a loss was reported, so each loss and each recovery
    // is said once.
    guint retry_id = 0;
    unsigned retry_ms = 0;
    unsigned attempt = 0;  // replies to superseded attempts are ignored
    bool lost = false;
    // Whether the watcher holds the item now; see tray_icon_out_of_reach().
    bool registered = false;
    guint check_id = 0;  // the periodic look at the watcher's list

    void emit(const char* signal, GVariant* args = nullptr);
};

using WeakItem = std::weak_ptr<Item>;

inline gpointer weak_data(const std::shared_ptr<Item>& item) { return new WeakItem(item); }
inline void free_weak_data(gpointer data) { delete static_cast<WeakItem*>(data); }
inline std::shared_ptr<Item> lock(gpointer data) { return static_cast<WeakItem*>(data)->lock(); }
inline GClosure* weak_closure(GCallback callback, const std::shared_ptr<Item>& item) {
    return g_cclosure_new(callback, weak_data(item), [](gpointer data, GClosure*) { free_weak_data(data); });
}

std::string take_error(GError* error);

extern const char* const no_host_line;

// Whether a watcher's entry (from its list or its StatusNotifierItemUnregistered) is the item with these names.
// Watchers name an item by its bus name alone, or followed by its object path directly or after an "@" (GNOME's
// host), and by the well-known name it registered with or by its connection's unique name.
bool watcher_entry_names(std::string_view entry, std::string_view bus_name, std::string_view unique_name);

// Follows the watcher (its owner, its hosts, the items it drops) and keeps the item registered with it.
void watch_the_watcher(const std::shared_ptr<Item>& item);
void register_with_watcher(const std::shared_ptr<Item>& item);
// The item left the bus (hidden): no host shows it, by our own choice.
void forget_registration(Item& item);

}  // namespace fw::gtk
