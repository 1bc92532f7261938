// The tray icon on Linux: a StatusNotifierItem of our own on the session bus, its menu served over dbusmenu.
// The ready-made indicator library cannot tell a left click from a menu request, and a left click must show
// the window, so the item answers Activate itself.
#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "framework/gtk/gtk_facilities.h"
#include "framework/gtk/services/gtk_bus_probe.h"
#include "framework/gtk/services/gtk_tray_icon.h"
#include "framework/gtk/services/gtk_tray_menu.h"
#include "framework/gtk/window/gtk_activation.h"
#include "framework/guard.h"

namespace fw::gtk {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/StatusNotifierItem/Menu";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* no_host_line =
    "[tray] no system tray host; the window stays reachable by starting the program again\n";

constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="ProvideXdgActivationToken">
      <arg name="token" type="s" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// Everything the item serves. GLib callbacks reach it through a weak reference, so a callback that arrives
// after the tray was dropped does nothing.
struct Item {
    std::string id, tooltip, bus_name;
    bool menu_on_left_click = false;
    std::function<void(const std::string&)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;

    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* node = nullptr;
    GVariant* pixmaps = nullptr;
    DbusmenuServer* menu_server = nullptr;
    guint object_id = 0, owner_id = 0, watch_id = 0, host_signal_id = 0;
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

    ~Item() {
        if (retry_id) g_source_remove(retry_id);
        if (host_signal_id) g_dbus_connection_signal_unsubscribe(bus, host_signal_id);
        if (watch_id) g_bus_unwatch_name(watch_id);
        if (owner_id) g_bus_unown_name(owner_id);
        if (object_id) g_dbus_connection_unregister_object(bus, object_id);
        if (menu_server) g_object_unref(menu_server);
        if (pixmaps) g_variant_unref(pixmaps);
        if (node) g_dbus_node_info_unref(node);
        if (bus) g_object_unref(bus);
    }

    void emit(const char* signal, GVariant* args = nullptr) {
        if (bus)
            g_dbus_connection_emit_signal(bus, nullptr, item_path, item_interface, signal, args, nullptr);
        else if (args)
            g_variant_unref(g_variant_ref_sink(args));
    }
};

using WeakItem = std::weak_ptr<Item>;

gpointer weak_data(const std::shared_ptr<Item>& item) { return new WeakItem(item); }
void free_weak_data(gpointer data) { delete static_cast<WeakItem*>(data); }
std::shared_ptr<Item> lock(gpointer data) { return static_cast<WeakItem*>(data)->lock(); }

void report_click(const std::shared_ptr<Item>& item, MouseButton button) {
    // After the reply went out: the handler may drop or rebuild the tray.
    run_soon([weak = WeakItem(item), button] {
        auto self = weak.lock();
        if (self && self->on_icon) self->on_icon({TrayIconEventKind::click, button, true});
    });
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // The reply goes out first, so the caller is answered whatever happens after.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    guarded("[tray] method call", [&] {
        auto item = lock(data);
        if (!item) return;
        std::string name = method;
        // A Wayland host hands over the token of the user's click just before Activate: the next show spends it.
        if (name == "ProvideXdgActivationToken") {
            const gchar* token = nullptr;
            g_variant_get(parameters, "(&s)", &token);
            offer_activation_token(token ? token : "");
        } else if (name == "Activate")
            report_click(item, MouseButton::left);
        else if (name == "SecondaryActivate")
            report_click(item, MouseButton::middle);
        // The host opens the dbusmenu itself; the click is reported all the same.
        else if (name == "ContextMenu")
            report_click(item, MouseButton::right);
    });
}

GVariant* property_value(const gchar* property, GError** error, gpointer data) {
    auto item = lock(data);
    if (!item) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the tray icon is gone");
        return nullptr;
    }
    std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(item->id.c_str());
    if (name == "Title") return g_variant_new_string(item->tooltip.c_str());
    if (name == "Status") return g_variant_new_string(item->visible ? "Active" : "Passive");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return g_variant_ref(item->pixmaps);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return sni_pixmaps(0, 0, {});
    if (name == "ToolTip") return sni_tooltip(item->tooltip);
    if (name == "ItemIsMenu") return g_variant_new_boolean(item->menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    return g_variant_new_string("");  // the icon names: the item sends pixels only
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError** error, gpointer data) {
    GVariant* value = guarded(
        "[tray] property", [&] { return property_value(property, error, data); }, static_cast<GVariant*>(nullptr));
    // GDBus wants an error with every missing value.
    if (!value && error && !*error) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "internal error");
    return value;
}

constexpr unsigned kFirstRetryMs = 100;
constexpr unsigned kLongestRetryMs = 5000;

struct Attempt {
    WeakItem item;
    unsigned number;
};

void register_with_watcher(const std::shared_ptr<Item>& item);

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

void register_with_watcher(const std::shared_ptr<Item>& item) {
    if (!item->name_owned || !item->watcher_present) return;
    cancel_retry(*item);
    g_dbus_connection_call(item->bus, watcher_name, "/StatusNotifierWatcher", watcher_name,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", item->bus_name.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_registered, new Attempt{item, ++item->attempt});
}

// A watcher announces each new host; a host that came up after our registration may have missed the item.
void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) {
    guarded("[tray] host registered", [&] {
        if (auto item = lock(data)) register_with_watcher(item);
    });
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    guarded("[tray] name acquired", [&] {
        if (auto item = lock(data)) {
            item->name_owned = true;
            register_with_watcher(item);
        }
    });
}

void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    guarded("[tray] name lost", [&] {
        auto item = lock(data);
        if (!item) return;
        if (item->name_owned || item->visible) std::fprintf(stderr, "[tray] lost the bus name %s\n", name);
        item->name_owned = false;
    });
}

// Called again whenever the watcher's name gets a new owner (a restarted host): the new one knows nothing of us.
void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    guarded("[tray] watcher appeared", [&] {
        if (auto item = lock(data)) {
            item->watcher_present = true;
            item->retry_ms = 0;
            register_with_watcher(item);
        }
    });
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    guarded("[tray] watcher vanished", [&] {
        auto item = lock(data);
        if (!item) return;
        item->watcher_present = false;
        cancel_retry(*item);
        ++item->attempt;  // a reply still on its way belongs to the host that is gone
        if (!item->told_no_host) {
            // At start: there may never be a tray on this desktop.
            item->told_no_host = true;
            item->lost = true;
            std::fputs(no_host_line, stderr);
        } else if (!item->lost) {
            item->lost = true;
            std::fputs("[tray] the tray host went away; the icon comes back when a host starts\n", stderr);
        }
    });
}

// Owning the name is what makes the item known: hosts drop an item whose name has no owner.
void own_name(const std::shared_ptr<Item>& item) {
    item->owner_id = g_bus_own_name_on_connection_with_closures(
        item->bus, item->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        g_cclosure_new(G_CALLBACK(on_name_acquired), weak_data(item), [](gpointer d, GClosure*) { free_weak_data(d); }),
        g_cclosure_new(G_CALLBACK(on_name_lost), weak_data(item), [](gpointer d, GClosure*) { free_weak_data(d); }));
}

// libdbusmenu puts its object on the bus once its own asynchronous lookup of the session bus has come back
// (through a worker thread, so at no fixed turn of the main loop). Should the menu never answer, the icon still
// registers, since a click on it shows the window all the same.
void own_name_once_the_menu_is_served(const std::shared_ptr<Item>& item) {
    item->menu_wait = wait_until_served(
        item->bus, menu_path, "com.canonical.dbusmenu", "Version", [weak = WeakItem(item)](Result<> served) {
            auto item = weak.lock();
            if (!item) return;
            if (!served)
                std::fprintf(stderr, "[tray] the tray menu is not on the bus (%s); the icon registers without it\n",
                             served.error().c_str());
            item->menu_served = true;
            if (item->visible && !item->owner_id) own_name(item);
        });
}

void set_menu_root(Item& item, const Menu& menu, const std::shared_ptr<Item>& self) {
    if (!item.menu_server) return;
    DbusmenuMenuitem* root = build_dbusmenu_root(menu, [weak = WeakItem(self)](const std::string& id) {
        auto item = weak.lock();
        if (item && item->on_menu) item->on_menu(id);
    });
    dbusmenu_server_set_root(item.menu_server, root);
    g_object_unref(root);
}

class StatusNotifierTray final : public TrayIcon {
public:
    explicit StatusNotifierTray(std::shared_ptr<Item> item) : item_(std::move(item)) {}

    std::string id() const override { return item_->id; }

    Result<> set_menu(Menu menu) override {
        set_menu_root(*item_, menu, item_);
        return {};
    }

    Result<> set_tooltip(const std::string& text) override {
        if (text == item_->tooltip) return {};
        item_->tooltip = text;
        item_->emit("NewTitle");
        item_->emit("NewToolTip");
        return {};
    }

    Result<> set_visible(bool visible) override {
        if (visible == item_->visible) return {};
        item_->visible = visible;
        item_->emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
        if (!item_->bus || !item_->menu_served) return {};  // the name is owned once the menu is served
        if (visible) {
            own_name(item_);
        } else if (item_->owner_id) {
            // Releasing the name takes the item off every host, and is undone by showing it again.
            g_bus_unown_name(std::exchange(item_->owner_id, 0));
            item_->name_owned = false;
        }
        return {};
    }

private:
    std::shared_ptr<Item> item_;
};

}  // namespace

Result<TrayPtr> create_status_notifier_tray(const TrayOptions& options) {
    auto argb = argb32_from_rgba(options.icon);
    if (!argb) return fail(argb.error());

    auto item = std::make_shared<Item>();
    item->id = options.id;
    item->tooltip = options.tooltip;
    item->menu_on_left_click = options.menu_on_left_click;
    item->on_menu = options.on_menu;
    item->on_icon = options.on_icon;
    item->pixmaps = g_variant_ref_sink(sni_pixmaps(options.icon.width, options.icon.height, *argb));
    static std::atomic<unsigned> serial = 0;
    item->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);

    GError* error = nullptr;
    item->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!item->bus) {
        // No bus means no tray host can ever show the icon; the program runs on without one, as it does when
        // the desktop has no tray.
        std::fprintf(stderr, "[tray] session bus: %s\n", take_error(error).c_str());
        std::fputs(no_host_line, stderr);
        return std::make_shared<StatusNotifierTray>(std::move(item));
    }
    item->node = g_dbus_node_info_new_for_xml(item_xml, &error);
    if (!item->node) return fail("tray: " + take_error(error));
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    item->object_id = g_dbus_connection_register_object(item->bus, item_path, item->node->interfaces[0], &vtable,
                                                        weak_data(item), free_weak_data, &error);
    if (!item->object_id) return fail("tray: " + take_error(error));

    item->menu_server = dbusmenu_server_new(menu_path);
    set_menu_root(*item, options.menu, item);
    own_name_once_the_menu_is_served(item);
    item->host_signal_id = g_dbus_connection_signal_subscribe(
        item->bus, nullptr, watcher_name, "StatusNotifierHostRegistered", "/StatusNotifierWatcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_host_registered, weak_data(item), free_weak_data);
    item->watch_id =
        g_bus_watch_name_on_connection_with_closures(item->bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     g_cclosure_new(G_CALLBACK(on_watcher_appeared), weak_data(item),
                                                                    [](gpointer d, GClosure*) { free_weak_data(d); }),
                                                     g_cclosure_new(G_CALLBACK(on_watcher_vanished), weak_data(item),
                                                                    [](gpointer d, GClosure*) { free_weak_data(d); }));
    return std::make_shared<StatusNotifierTray>(std::move(item));
}

}  // namespace fw::gtk
