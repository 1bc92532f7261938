#pragma once
// Facilities the GTK platform makes itself. Internal to the Linux backend.
#include <memory>

#include "framework/gtk/gtk_backend_state.h"

namespace fw::gtk {

// Opens URLs with the desktop's default handler. The host's own calls may open any URL; pages go through the
// permission check of the bridge first.
std::shared_ptr<UrlOpener> make_url_opener();

// Information dialogs with one OK button, posted to the UI thread, shown without blocking and never awaited.
std::shared_ptr<MessageBoxes> make_message_boxes(std::shared_ptr<BackendState> host);

}  // namespace fw::gtk
