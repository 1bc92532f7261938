#pragma once
// Page notifications on the desktop. Internal to the Linux backend; UI thread only.
#include <memory>
#include <string>

#include "framework/gtk/window/gtk_window.h"

namespace fw::gtk {

// Shows a notification a page of `window` raised (its page's `origin`, "https://host"), at that origin's pace
// (framework/desktop/notification_pace.h): a few at once, then one every few seconds, the newest of those over the pace
// waiting for its slot and taking the place of the origin's latest one on the desktop.
void show_page_notification(const std::shared_ptr<GtkWebWindow>& window, WebKitNotification* notification,
                            const std::string& origin);

}  // namespace fw::gtk
