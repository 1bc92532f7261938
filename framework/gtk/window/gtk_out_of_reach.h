#pragma once
// A window hidden while no tray host shows the program's icon could only come back through a second launch:
// until a host holds the icon, hiding minimises instead, so the window stays in the dash, the task list and
// Alt+Tab.
#include <gtk/gtk.h>

#include <string>

#include "framework/gtk/gtk_backend_state.h"

namespace fw::gtk {

// Minimises `window` and returns true while the tray is out of reach; false when hiding is safe. The first time,
// tells the user once (the tray's own line on standard error has said it already) and asks the desktop's background portal to keep the program
// listed as running.
bool minimise_instead_of_hiding(GtkWindow* window, BackendState& host);

}  // namespace fw::gtk
