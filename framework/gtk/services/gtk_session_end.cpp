/*
 * Tells the program that the session or machine is ending, from two independent sources: the login
 * service's shutdown signal on the system bus, and the session manager, with which it registers as
 * a client. Both lead to the callback given to start(), which may therefore run more than once. An
 * end announced by the session manager stays unanswered until answer_before_exit() is called. The
 * bus callbacks hold a bare pointer to the object, so it must outlive them.
 */
#include "framework/gtk/services/gtk_session_end.h"

#include <cstdio>
#include <cstdlib>

#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* manager_name = "org.gnome.SessionManager";
constexpr const char* manager_path = "/org/gnome/SessionManager";
// Used in both directions: the manager's signals to this client arrive on it, and
// EndSessionResponse is called on it.
constexpr const char* client_interface = "org.gnome.SessionManager.ClientPrivate";
// The session manager waits for the answer to its end; the exit it waits for has happened by then.
constexpr int answer_timeout_ms = 2000;

}  // namespace

void SessionEndWatch::start(std::string app_id, std::function<void()> on_end) {
    // Both members are set before anything is requested from a bus, since the callbacks use them
    // without checking; `on_end` must not be empty.
    app_id_ = std::move(app_id);
    on_end_ = std::move(on_end);
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, this);
    // Registers whenever a session manager is there, also one that starts (or restarts) after the program.
    g_bus_watch_name(G_BUS_TYPE_SESSION, manager_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_manager_appeared,
                     on_manager_vanished, this, nullptr);
}

void SessionEndWatch::on_system_bus(GObject*, GAsyncResult* result, gpointer self) {
    guarded("[framework] system bus", [&] {
        // The reference obtained here is not released, which keeps the connection, and the
        // subscription on it, alive.
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        if (!bus) return;  // no system bus (a container): nothing to watch
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
                                           "PrepareForShutdown", "/org/freedesktop/login1", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_shutdown_signal, self, nullptr);
    });
}

void SessionEndWatch::on_shutdown_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant* parameters, gpointer self) {
    guarded("[framework] shutdown signal", [&] {
        gboolean starting = FALSE;
        // The signal carries true before a shutdown and false after it. A payload of another type
        // leaves `starting` FALSE and is ignored like the latter.
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) g_variant_get(parameters, "(b)", &starting);
        if (starting) static_cast<SessionEndWatch*>(self)->on_end_();
    });
}

void SessionEndWatch::on_manager_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
    guarded("[framework] session manager", [&] {
        auto* watch = static_cast<SessionEndWatch*>(self);
        // Must come before the new bus is stored: it unsubscribes through the old `session_bus_`
        // and then clears it. The pointer stored next is borrowed, without a reference of its own.
        watch->forget_client();
        watch->session_bus_ = bus;
        // A start by the session manager (autostart, session restore) names the launch it answers.
        const char* startup_id = std::getenv("DESKTOP_AUTOSTART_ID");
        g_dbus_connection_call(bus, manager_name, manager_path, manager_name, "RegisterClient",
                               g_variant_new("(ss)", watch->app_id_.c_str(), startup_id ? startup_id : ""),
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_registered, self);
    });
}

// GLib also calls this when the name has no owner at the time the watch begins; with nothing
// registered, forgetting changes nothing.
void SessionEndWatch::on_manager_vanished(GDBusConnection*, const gchar*, gpointer self) {
    guarded("[framework] session manager", [&] { static_cast<SessionEndWatch*>(self)->forget_client(); });
}

void SessionEndWatch::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    guarded("[framework] session manager", [&] {
        auto* watch = static_cast<SessionEndWatch*>(self);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        // Without a registration `client_path_` stays empty, so both ways of answering return
        // early. The shutdown signal on the system bus still works.
        if (!reply) {
            std::fprintf(stderr, "[framework] session manager: not registered: %s\n",
                         error ? error->message : "no reply");
            if (error) g_error_free(error);
            return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // "&o" yields a pointer into the reply, so the path is copied before the reply is
        // released.
        watch->client_path_ = path;
        g_variant_unref(reply);
        // No member name is given, so one subscription brings every signal of the interface,
        // limited to this client's own object path.
        watch->client_subscription_ = g_dbus_connection_signal_subscribe(
            G_DBUS_CONNECTION(bus), manager_name, client_interface, nullptr, watch->client_path_.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, self, nullptr);
    });
}

void SessionEndWatch::on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* member, GVariant*, gpointer self) {
    guarded("[framework] session end", [&] {
        auto* watch = static_cast<SessionEndWatch*>(self);
        std::string_view name = member ? member : "";
        if (name == "QueryEndSession") {
            watch->respond(true);  // nothing here holds the session up
        } else if (name == "EndSession") {
            // Answered once the exit is done (answer_before_exit): the session's processes are stopped after
            // the answer, and the exit's last write needs the web engine's helpers.
            watch->end_waiting_ = true;
            // The flag is set before this call because the callback may go through the whole exit,
            // answer_before_exit() included, before it returns.
            watch->on_end_();
        } else if (name == "Stop") {
            // Stop gets no answer: `end_waiting_` is left as it was.
            watch->on_end_();
        }
    });
}

// Sends without waiting and ignores the outcome, which suits a query that arrives while the main
// loop goes on running.
void SessionEndWatch::respond(bool ok) {
    if (!session_bus_ || client_path_.empty()) return;
    g_dbus_connection_call(session_bus_, manager_name, client_path_.c_str(), client_interface, "EndSessionResponse",
                           g_variant_new("(bs)", ok, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, answer_timeout_ms,
                           nullptr, nullptr, nullptr);
}

// Does nothing unless an EndSession is still open, and clears the flag first, so a second call
// sends no second answer. The call is synchronous because the process may be gone before an
// asynchronous one is sent; it blocks for at most 2000 ms.
void SessionEndWatch::answer_before_exit() {
    if (!end_waiting_ || !session_bus_ || client_path_.empty()) return;
    end_waiting_ = false;
    GVariant* reply = g_dbus_connection_call_sync(session_bus_, manager_name, client_path_.c_str(), client_interface,
                                                  "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, answer_timeout_ms, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// Returns to the unregistered state, and may be called repeatedly. An end still waiting is dropped
// too, since the answer was owed to the manager that asked.
void SessionEndWatch::forget_client() {
    if (session_bus_ && client_subscription_) g_dbus_connection_signal_unsubscribe(session_bus_, client_subscription_);
    client_subscription_ = 0;
    client_path_.clear();
    end_waiting_ = false;
    session_bus_ = nullptr;
}

}  // namespace fw::gtk
