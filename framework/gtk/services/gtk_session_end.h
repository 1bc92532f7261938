#pragma once
// The end of the desktop session, heard where the desktop says it, so that the program's exit handling (the
// cookie store's last write) runs while the web engine's helpers are still there; at the session's end every
// process of the session is stopped at once, the helpers with the program.
// - logind's PrepareForShutdown on the system bus: the system is going down.
// - the session manager (org.gnome.SessionManager) on the session bus: the program registers as a client, is
//   asked whether the session may end (it may), and is told that it ends; it answers that last one only once its
//   exit is done, just before the process ends, and the session manager stops the session's processes after that.
#include <functional>
#include <string>

#include <gio/gio.h>

namespace fw::gtk {

class SessionEndWatch {
public:
    // `on_end` runs on the UI thread when the session or the system ends; `app_id` is the desktop file's id.
    void start(std::string app_id, std::function<void()> on_end);
    // Answers an end of session still waiting for this client; called on the UI thread just before exiting.
    void answer_before_exit();

private:
    static void on_system_bus(GObject*, GAsyncResult* result, gpointer self);
    static void on_shutdown_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self);
    static void on_manager_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self);
    static void on_manager_vanished(GDBusConnection*, const gchar*, gpointer self);
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                                 GVariant*, gpointer self);
    void respond(bool ok);
    void forget_client();

    std::string app_id_;
    std::function<void()> on_end_;
    GDBusConnection* session_bus_ = nullptr;
    std::string client_path_;
    guint client_subscription_ = 0;
    bool end_waiting_ = false;  // an EndSession not answered yet
};

}  // namespace fw::gtk
