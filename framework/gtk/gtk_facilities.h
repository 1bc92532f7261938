#pragma once
// Linux facilities made by the backend's platform (gtk_platform.cpp) at init.
#include <memory>
#include <string>
#include <vector>

#include "framework/facilities.h"
#include "framework/tray.h"

namespace fw::gtk {

// A StatusNotifierItem of our own on the session bus, with its menu over dbusmenu. Call on the UI thread
// (the GTK main loop must run). Without a tray host the icon is still created and a line says so.
Result<TrayPtr> create_status_notifier_tray(const TrayOptions& options);

// True while the program has a tray icon that no tray host holds: a window hidden then would be out of reach.
// UI thread.
bool tray_icon_out_of_reach();

// org.freedesktop.Notifications over the session bus.
std::shared_ptr<Notifier> make_dbus_notifier(std::string app_name);

// The desktop's dark preference, read once; a portal's answer is passed on to GTK (and so to the web engine).
// After GTK is initialised.
std::shared_ptr<Appearance> read_desktop_appearance();

// An XDG autostart entry for the current user that runs this executable with `args`.
std::shared_ptr<Autostart> make_xdg_autostart(std::string entry_name, std::string display_name,
                                              std::vector<std::string> args);

}  // namespace fw::gtk
