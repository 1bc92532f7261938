#pragma once
// The tray menu as a dbusmenu tree, served to the tray host by libdbusmenu-glib.
#include <libdbusmenu-glib/menuitem.h>

#include <functional>
#include <string>

#include "framework/tray.h"

namespace fw::gtk {

// dbusmenu reads '_' as the mark of an access key, so a literal underscore is written twice.
std::string dbusmenu_label(const std::string& label);

// A new root item (owned by the caller) with one child per menu entry. Choosing an entry calls `on_choose`
// with its id on a later turn of the main loop, once the menu event has returned, so the handler may replace
// the whole menu.
DbusmenuMenuitem* build_dbusmenu_root(const Menu& menu, std::function<void(const std::string& id)> on_choose);

// Runs `task` on a later turn of the default main context.
void run_soon(std::function<void()> task);

}  // namespace fw::gtk
