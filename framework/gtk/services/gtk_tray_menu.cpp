// Menu entries as dbusmenu items. The item id lives in the signal handler's data, so a click maps back to the
// entry that was built, whatever ids dbusmenu gave its items.
#include "framework/gtk/services/gtk_tray_menu.h"

#include <libdbusmenu-glib/client.h>

#include <memory>

#include "framework/guard.h"

namespace fw::gtk {
namespace {

struct Choice {
    std::shared_ptr<std::function<void(const std::string&)>> on_choose;
    std::string id;
};

void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    // Copied: the item (and this data) may be gone when the task runs, after the menu was replaced.
    guarded("[tray] menu item activated", [&] {
        Choice choice = *static_cast<Choice*>(data);
        run_soon([choice] { (*choice.on_choose)(choice.id); });
    });
}

DbusmenuMenuitem* build_item(const MenuItem& entry,
                             const std::shared_ptr<std::function<void(const std::string&)>>& on_choose) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == MenuItem::Kind::separator) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return item;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, dbusmenu_label(entry.label).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    if (entry.kind == MenuItem::Kind::check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    g_signal_connect_data(
        item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), new Choice{on_choose, entry.id},
        [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags(0));
    return item;
}

}  // namespace

std::string dbusmenu_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

DbusmenuMenuitem* build_dbusmenu_root(const Menu& menu, std::function<void(const std::string& id)> on_choose) {
    auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(on_choose));
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const auto& entry : menu) {
        DbusmenuMenuitem* item = build_item(entry, shared);
        dbusmenu_menuitem_child_append(root, item);
        g_object_unref(item);  // the parent holds it
    }
    return root;
}

void run_soon(std::function<void()> task) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            guarded("[tray] task", [data] { (*static_cast<std::function<void()>*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace fw::gtk
