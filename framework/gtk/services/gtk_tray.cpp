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
#include "framework/gtk/services/gtk_tray_item.h"
#include "framework/gtk/services/gtk_tray_menu.h"
#include "framework/gtk/window/gtk_activation.h"
#include "framework/guard.h"

namespace fw::gtk {
namespace {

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

// Owning the name is what makes the item known: hosts drop an item whose name has no owner.
void own_name(const std::shared_ptr<Item>& item) {
    item->owner_id = g_bus_own_name_on_connection_with_closures(
        item->bus, item->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        weak_closure(G_CALLBACK(on_name_acquired), item), weak_closure(G_CALLBACK(on_name_lost), item));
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
            forget_registration(*item_);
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
    watch_the_watcher(item);
    return std::make_shared<StatusNotifierTray>(std::move(item));
}

}  // namespace fw::gtk
