// Showing and raising the window: where it comes back, the time stamps that let it take the front, and the
// brief keep-above of the show procedure.
#include <gdk/gdkx.h>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_activation.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// The X server's current time stands for a user action that has just happened (a tray click or a second
// launch, which carry no time stamp of their own); elsewhere the toolkit's "now".
guint32 action_time(GtkWidget* window) {
    gtk_widget_realize(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

}  // namespace

void GtkWebWindow::show_now() {
    if (gtk_widget_get_visible(window_)) return;
    // Mapped again, the window would be placed anew by the window manager (some put it at the screen's corner).
    if (kept_position_) gtk_window_move(gtk_window(), kept_position_->first, kept_position_->second);
    // A map whose user time is older than the active window's is kept under it by focus-stealing prevention.
    guint32 time = action_time(window_);
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_);
        gdk_window && GDK_IS_X11_WINDOW(gdk_window) && time != GDK_CURRENT_TIME)
        gdk_x11_window_set_user_time(gdk_window, time);
    gtk_widget_show(window_);
    dev::startup_mark("window shown");
}

void GtkWebWindow::present_now() {
    show_now();
    use_activation_token(window_);
    gtk_window_present_with_time(gtk_window(), action_time(window_));
}

void GtkWebWindow::keep_above(bool on) {
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    bool mapped = gdk_window && gdk_window_is_visible(gdk_window);
    bool above = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ABOVE);
    if (on) {
        above_off_pending_ = false;
        awaiting_above_ = mapped && !above;
        gtk_window_set_keep_above(gtk_window(), TRUE);
        return;
    }
    if (awaiting_above_) {
        // Sent once the window manager reports the window above (or after a short wait, if it never does).
        above_off_pending_ = true;
        if (!above_timeout_)
            above_timeout_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 300, on_above_timeout,
                                                new WindowToken(weak_from_this()),
                                                [](gpointer data) { delete static_cast<WindowToken*>(data); });
        return;
    }
    gtk_window_set_keep_above(gtk_window(), FALSE);
}

void GtkWebWindow::on_state_changed(GdkEventWindowState* event) {
    if ((event->changed_mask & GDK_WINDOW_STATE_ABOVE) && (event->new_window_state & GDK_WINDOW_STATE_ABOVE)) {
        awaiting_above_ = false;
        if (std::exchange(above_off_pending_, false)) gtk_window_set_keep_above(gtk_window(), FALSE);
    }
    if (event->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
        update_resize_edges(*this);
}

gboolean GtkWebWindow::on_state_signal(GtkWidget*, GdkEventWindowState* event, gpointer token) {
    guarded("[gtk] window state", [&] {
        if (auto window = live_window(token)) window->on_state_changed(event);
    });
    return FALSE;
}

gboolean GtkWebWindow::on_above_timeout(gpointer token) {
    guarded("[gtk] keep above", [&] {
        auto window = live_window(token);
        if (!window) return;
        window->above_timeout_ = 0;
        window->awaiting_above_ = false;
        if (std::exchange(window->above_off_pending_, false))
            gtk_window_set_keep_above(window->gtk_window(), FALSE);
    });
    return G_SOURCE_REMOVE;
}

}  // namespace fw::gtk
