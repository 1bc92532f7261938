// Keeping the tray item registered with the desktop's StatusNotifierWatcher: at start, whenever the watcher's
// name gets a new owner or a new host, and whenever the watcher drops the item (some hosts drop items on their own
// now and then, and the icon would be gone for good).
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "framework/gtk/services/gtk_tray_icon.h"
#include "framework/gtk/services/gtk_tray_item.h"
#include "framework/guard.h"

namespace fw::gtk {

const char* const no_host_line =
    "[tray] no system tray host; closing the window minimises it until a tray host shows the icon\n";

namespace {

constexpr unsigned kFirstRetryMs = 100;
constexpr unsigned kLongestRetryMs = 5000;
// How often the watcher's list is read while the item is registered: a watcher may forget an item without a word.
constexpr unsigned kListCheckSeconds = 10;
constexpr unsigned kDroppedRetryMs = 1000;

int g_items_alive = 0;
int g_items_registered = 0;

void set_registered(Item& item, bool registered) {
    if (item.registered == registered) return;
    item.registered = registered;
    g_items_registered += registered ? 1 : -1;
}

struct Attempt {
    WeakItem item;
    unsigned number;
};

void cancel_retry(Item& item) {
    if (item.retry_id) g_source_remove(std::exchange(item.retry_id, 0));
}

void schedule_retry(const std::shared_ptr<Item>& item) {
    if (item->retry_id) return;
    item->retry_ms = item->retry_ms ? std::min(item->retry_ms * 2, kLongestRetryMs) : kFirstRetryMs;
    item->retry_id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, item->retry_ms,
        [](gpointer data) -> gboolean {
            guarded("[tray] register again", [&] {
                if (auto item = lock(data)) {
                    item->retry_id = 0;
                    register_with_watcher(item);
                }
            });
            return G_SOURCE_REMOVE;
        },
        weak_data(item), free_weak_data);
}

bool names_our_item(const Item& item, std::string_view entry) {
    const char* unique = item.bus ? g_dbus_connection_get_unique_name(item.bus) : nullptr;
    return watcher_entry_names(entry, item.bus_name, unique ? unique : "");
}

// Registered as far as we know, but the watcher no longer has us: say so once and register again.
void dropped_by_the_watcher(const std::shared_ptr<Item>& item) {
    if (!item->registered) return;
    set_registered(*item, false);
    if (!item->lost) {
        item->lost = true;
        std::fputs("[tray] the tray host dropped the icon; registering it again\n", stderr);
    }
    // After a pause: a host that drops every item it is given must not get a registration storm.
    cancel_retry(*item);
    item->retry_ms = kDroppedRetryMs / 2;
    schedule_retry(item);
}

void on_list_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    guarded("[tray] watcher's list", [&] {
        auto item = attempt->item.lock();
        // No answer says nothing about the item: the watcher vanishing is noticed on its own.
        if (!reply || !item || attempt->number != item->attempt) return;
        GVariant* list = nullptr;
        g_variant_get(reply, "(v)", &list);
        bool listed = false;
        if (g_variant_is_of_type(list, G_VARIANT_TYPE("as"))) {
            GVariantIter iter;
            const gchar* entry = nullptr;
            g_variant_iter_init(&iter, list);
            while (!listed && g_variant_iter_next(&iter, "&s", &entry)) listed = names_our_item(*item, entry);
        } else {
            listed = true;  // a list we cannot read is not a reason to register again
        }
        g_variant_unref(list);
        if (!listed) dropped_by_the_watcher(item);
    });
    if (reply) g_variant_unref(reply);
}

void read_the_watchers_list(const std::shared_ptr<Item>& item) {
    if (!item->registered || !item->bus) return;
    g_dbus_connection_call(item->bus, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", watcher_name, "RegisteredStatusNotifierItems"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_list_read,
                           new Attempt{item, item->attempt});
}

void check_the_list_now_and_then(const std::shared_ptr<Item>& item) {
    if (item->check_id) return;
    item->check_id = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kListCheckSeconds,
        [](gpointer data) -> gboolean {
            auto item = lock(data);
            if (!item) return G_SOURCE_REMOVE;
            guarded("[tray] check the watcher's list", [&] { read_the_watchers_list(item); });
            return G_SOURCE_CONTINUE;
        },
        weak_data(item), free_weak_data);
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    std::string failure = reply ? "" : take_error(error);
    guarded("[tray] registration reply", [&] {
        auto item = attempt->item.lock();
        if (!item || attempt->number != item->attempt) return;
        if (reply) {
            item->retry_ms = 0;
            set_registered(*item, true);
            check_the_list_now_and_then(item);
            if (std::exchange(item->lost, false)) std::fputs("[tray] the tray icon is back on the tray host\n", stderr);
            return;
        }
        if (!item->lost) {
            item->lost = true;
            std::fprintf(stderr, "[tray] register with the tray host: %s; trying again\n", failure.c_str());
        }
        if (item->name_owned && item->watcher_present) schedule_retry(item);
    });
}

// A watcher announces each new host; a host that came up after our registration may have missed the item.
void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) {
    guarded("[tray] host registered", [&] {
        if (auto item = lock(data)) register_with_watcher(item);
    });
}

void on_item_unregistered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    guarded("[tray] item unregistered", [&] {
        auto item = lock(data);
        if (!item || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
        const gchar* entry = nullptr;
        g_variant_get(parameters, "(&s)", &entry);
        // Our own release of the name (a hidden icon) reaches here too, with the item no longer registered.
        if (item->name_owned && names_our_item(*item, entry)) dropped_by_the_watcher(item);
    });
}

// Called again whenever the watcher's name gets a new owner (a restarted host): the new one knows nothing of us.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    guarded("[tray] watcher appeared", [&] {
        if (auto item = lock(data)) {
            item->watcher_present = true;
            item->retry_ms = 0;
            set_registered(*item, false);
            register_with_watcher(item);
        }
    });
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    guarded("[tray] watcher vanished", [&] {
        auto item = lock(data);
        if (!item) return;
        item->watcher_present = false;
        set_registered(*item, false);
        cancel_retry(*item);
        ++item->attempt;  // a reply still on its way belongs to the host that is gone
        if (!item->told_no_host) {
            // At start: there may never be a tray on this desktop.
            item->told_no_host = true;
            item->lost = true;
            std::fputs(no_host_line, stderr);
        } else if (!item->lost) {
            item->lost = true;
            std::fputs("[tray] the tray host went away; the icon comes back when a host starts, and closing the "
                       "window minimises it until then\n", stderr);
        }
    });
}

}  // namespace

bool watcher_entry_names(std::string_view entry, std::string_view bus_name, std::string_view unique_name) {
    auto names = [&](std::string_view name) {
        if (name.empty() || !entry.starts_with(name)) return false;
        std::string_view rest = entry.substr(name.size());
        if (rest.starts_with("@")) rest.remove_prefix(1);
        return rest.empty() || rest == item_path;
    };
    return names(bus_name) || names(unique_name);
}

Item::Item() { ++g_items_alive; }

Item::~Item() {
    --g_items_alive;
    set_registered(*this, false);
    if (check_id) g_source_remove(check_id);
    if (retry_id) g_source_remove(retry_id);
    if (host_signal_id) g_dbus_connection_signal_unsubscribe(bus, host_signal_id);
    if (dropped_signal_id) g_dbus_connection_signal_unsubscribe(bus, dropped_signal_id);
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (owner_id) g_bus_unown_name(owner_id);
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
    if (menu_server) g_object_unref(menu_server);
    if (pixmaps) g_variant_unref(pixmaps);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
}

void Item::emit(const char* signal, GVariant* args) {
    if (bus)
        g_dbus_connection_emit_signal(bus, nullptr, item_path, item_interface, signal, args, nullptr);
    else if (args)
        g_variant_unref(g_variant_ref_sink(args));
}

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

void register_with_watcher(const std::shared_ptr<Item>& item) {
    if (!item->name_owned || !item->watcher_present) return;
    cancel_retry(*item);
    g_dbus_connection_call(item->bus, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           nullptr, on_registered, new Attempt{item, ++item->attempt});
}

void forget_registration(Item& item) {
    set_registered(item, false);
    ++item.attempt;
}

void watch_the_watcher(const std::shared_ptr<Item>& item) {
    item->host_signal_id = g_dbus_connection_signal_subscribe(
        item->bus, nullptr, watcher_name, "StatusNotifierHostRegistered", watcher_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, weak_data(item), free_weak_data);
    item->dropped_signal_id = g_dbus_connection_signal_subscribe(
        item->bus, nullptr, watcher_name, "StatusNotifierItemUnregistered", watcher_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_item_unregistered, weak_data(item), free_weak_data);
    item->watch_id = g_bus_watch_name_on_connection_with_closures(
        item->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, weak_closure(G_CALLBACK(on_watcher_appeared), item),
        weak_closure(G_CALLBACK(on_watcher_vanished), item));
}

bool tray_icon_out_of_reach() { return g_items_alive > 0 && g_items_registered == 0; }

}  // namespace fw::gtk
