// Page notifications on the desktop (org.freedesktop.Notifications): each one shown, replaced or kept waiting
// at its origin's pace, with the clicks and closes that come back to the page.
#include "framework/gtk/services/gtk_desktop_alerts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/desktop/notification_pace.h"
#include "framework/gtk/window/gtk_activation.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// One page notification on its way to the desktop or shown there. UI thread.
struct Alert {
    guint64 serial = 0;                          // ours, known before the server's id
    WebKitNotification* notification = nullptr;  // our reference
    gulong closed_handler = 0;
    std::weak_ptr<GtkWebWindow> window;
    std::string tag;
    guint32 server_id = 0;        // 0 until the server answered Notify
    bool closed_by_page = false;  // the page closed it before the server answered
};

// A page notification over its origin's pace, waiting for the next slot. UI thread.
struct Waiting {
    std::weak_ptr<GtkWebWindow> window;
    WebKitNotification* notification = nullptr;  // our reference
    gulong closed_handler = 0;
    guint timer = 0;
};

// Every notification of the process, with the bus subscriptions they share. UI thread only.
class DesktopAlerts {
public:
    static DesktopAlerts& instance() {
        static DesktopAlerts alerts;
        return alerts;
    }

    // A page's notification: shown now if its origin's pace allows, else kept waiting for the next slot (only the
    // newest one of an origin waits; it then takes the place of the origin's latest one on the desktop).
    void show(const std::shared_ptr<GtkWebWindow>& window, WebKitNotification* notification,
              const std::string& origin) {
        if (!connect()) return;
        if (pace_.admit(origin, PaceClock::now())) {
            present(window, notification, origin, false);
            return;
        }
        hold(window, notification, origin);
    }

private:
    DesktopAlerts() = default;

    bool connect() {
        if (bus_) return true;
        GError* error = nullptr;
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus_) {
            std::fprintf(stderr, "[notify] session bus: %s\n", error ? error->message : "unknown error");
            if (error) g_error_free(error);
            return false;
        }
        // Matching on the well-known name: only its current owner's signals arrive, never another client's.
        g_dbus_connection_signal_subscribe(bus_, kBusName, kInterface, "ActionInvoked", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_bus_signal, nullptr, nullptr);
        g_dbus_connection_signal_subscribe(bus_, kBusName, kInterface, "NotificationClosed", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_bus_signal, nullptr, nullptr);
        // Servers on Wayland send the click's activation token just before ActionInvoked.
        g_dbus_connection_signal_subscribe(bus_, kBusName, kInterface, "ActivationToken", kPath, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_bus_signal, nullptr, nullptr);
        return true;
    }

    static GVariant* hints(const AppConfig& config) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "desktop-entry", g_variant_new_string(config.identifier.c_str()));
        g_variant_builder_add(&builder, "{sv}", "category", g_variant_new_string("im.received"));
        // The program's icon travels with the notification, so it shows where no icon theme knows the name.
        if (const auto& icon = config.default_window_icon;
            icon && icon->width > 0 && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
            GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon->rgba.data(), icon->rgba.size(), 1);
            g_variant_builder_add(&builder, "{sv}", "image-data",
                                  g_variant_new("(iiibii@ay)", int(icon->width), int(icon->height),
                                                int(icon->width * 4), TRUE, 8, 4, pixels));
        }
        return g_variant_builder_end(&builder);
    }

    void send_notify(const AppConfig& config, const Alert& alert, guint32 replaces) {
        const char* title = webkit_notification_get_title(alert.notification);
        const char* body = webkit_notification_get_body(alert.notification);
        auto shown_title = cut_text(title ? title : "", notification_title_limit);
        auto shown_body = cut_text(body ? body : "", notification_body_limit);
        const char* actions[] = {"default", "Open", nullptr};
        GVariant* args =
            g_variant_new("(susss^as@a{sv}i)", config.product_name.c_str(), replaces, config.identifier.c_str(),
                          shown_title.c_str(), shown_body.c_str(), actions, hints(config), -1);
        g_dbus_connection_call(bus_, kBusName, kPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply,
                               GUINT_TO_POINTER(guint(alert.serial)));
    }

    void close_on_server(guint32 server_id) {
        g_dbus_connection_call(bus_, kBusName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", server_id),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    Alert* by_serial(guint64 serial) {
        for (auto& alert : alerts_)
            if (alert->serial == serial) return alert.get();
        return nullptr;
    }
    Alert* by_server_id(guint32 id) {
        for (auto& alert : alerts_)
            if (id != 0 && alert->server_id == id) return alert.get();
        return nullptr;
    }

    void present(const std::shared_ptr<GtkWebWindow>& window, WebKitNotification* notification,
                 const std::string& origin, bool in_place_of_latest) {
        auto alert = std::make_unique<Alert>();
        alert->serial = ++last_serial_;
        alert->notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
        alert->window = window;
        const char* tag = webkit_notification_get_tag(notification);
        alert->tag = tag ? tag : "";
        alert->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed),
                                                 GUINT_TO_POINTER(guint(alert->serial)));
        // A notification with the tag of one still shown takes its place on the desktop; one that waited for its
        // slot takes the place of its origin's latest one.
        Alert* replaced = nullptr;
        if (!alert->tag.empty())
            for (auto& shown : alerts_)
                if (shown->tag == alert->tag && shown->server_id != 0 && !shown->closed_by_page) replaced = shown.get();
        if (!replaced && in_place_of_latest)
            if (auto latest = latest_.find(origin); latest != latest_.end())
                if (Alert* shown = by_serial(latest->second); shown && shown->server_id != 0 && !shown->closed_by_page)
                    replaced = shown;
        guint32 replaces = 0;
        if (replaced) {
            replaces = replaced->server_id;
            retire(replaced->serial);
        }
        latest_[origin] = alert->serial;
        send_notify(*window->host()->config, *alert, replaces);
        alerts_.push_back(std::move(alert));
    }

    // The newest notification of an origin that is over its pace waits for the next slot; the one that waited
    // before it is no longer shown at all.
    void hold(const std::shared_ptr<GtkWebWindow>& window, WebKitNotification* notification,
              const std::string& origin) {
        auto& waiting = waiting_[origin];
        if (waiting.notification) release(waiting);
        waiting.window = window;
        waiting.notification = WEBKIT_NOTIFICATION(g_object_ref(notification));
        // A page that closes its waiting notification withdraws it.
        waiting.closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_waiting_closed), nullptr);
        if (waiting.timer != 0) return;
        auto delay =
            std::chrono::ceil<std::chrono::milliseconds>(pace_.next_slot(origin, PaceClock::now()) - PaceClock::now());
        waiting.timer =
            g_timeout_add_full(G_PRIORITY_DEFAULT, guint(std::max<long long>(delay.count(), 1)), on_slot,
                               new std::string(origin), [](gpointer data) { delete static_cast<std::string*>(data); });
    }

    void slot_reached(const std::string& origin) {
        auto found = waiting_.find(origin);
        if (found == waiting_.end()) return;
        Waiting& waiting = found->second;
        waiting.timer = 0;
        if (!waiting.notification) {
            waiting_.erase(found);
            return;
        }
        auto window = waiting.window.lock();
        if (!window || !window->alive()) {
            release(waiting);
            waiting_.erase(found);
            return;
        }
        if (!pace_.admit(origin, PaceClock::now())) {
            // Not yet (the clock's rounding): the same notification waits on.
            auto notification = WEBKIT_NOTIFICATION(g_object_ref(waiting.notification));
            release_quietly(waiting);
            hold(window, notification, origin);
            g_object_unref(notification);
            return;
        }
        auto notification = WEBKIT_NOTIFICATION(g_object_ref(waiting.notification));
        release_quietly(waiting);
        waiting_.erase(found);
        present(window, notification, origin, true);
        g_object_unref(notification);
    }

    void waiting_closed(WebKitNotification* notification) {
        for (auto& [origin, waiting] : waiting_)
            if (waiting.notification == notification) release_quietly(waiting);
    }

    // Lets go of a waiting notification without closing it (it is shown after all, or the page closed it).
    static void release_quietly(Waiting& waiting) {
        if (!waiting.notification) return;
        g_signal_handler_disconnect(waiting.notification, waiting.closed_handler);
        g_object_unref(waiting.notification);
        waiting.notification = nullptr;
    }

    // A notification that will never be shown is closed in the engine, which keeps every notification it has
    // handed over until it hears of its end: only then is its memory given back. The page hears of the close.
    static void release(Waiting& waiting) {
        if (!waiting.notification) return;
        WebKitNotification* notification = waiting.notification;
        g_signal_handler_disconnect(notification, waiting.closed_handler);
        waiting.notification = nullptr;
        webkit_notification_close(notification);
        g_object_unref(notification);
    }

    // A shown notification whose place on the desktop another one took: forgotten, and closed in the engine.
    void retire(guint64 serial) {
        Alert* alert = by_serial(serial);
        if (!alert) return;
        WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(alert->notification));
        forget(serial);
        webkit_notification_close(notification);
        g_object_unref(notification);
    }

    // Drops our record and reference; the page hears nothing.
    void forget(guint64 serial) {
        for (auto it = alerts_.begin(); it != alerts_.end(); ++it) {
            if ((*it)->serial != serial) continue;
            auto alert = std::move(*it);
            alerts_.erase(it);
            g_signal_handler_disconnect(alert->notification, alert->closed_handler);
            g_object_unref(alert->notification);
            return;
        }
    }

    void notify_answered(guint64 serial, guint32 server_id) {
        Alert* alert = by_serial(serial);
        if (!alert) {
            if (server_id != 0) close_on_server(server_id);  // replaced meanwhile
            return;
        }
        alert->server_id = server_id;
        if (alert->closed_by_page) {
            close_on_server(server_id);
            forget(serial);
        }
    }

    void page_closed(guint64 serial) {
        Alert* alert = by_serial(serial);
        if (!alert) return;
        if (alert->server_id == 0) {
            alert->closed_by_page = true;  // closed once the server has told us its id
            return;
        }
        close_on_server(alert->server_id);
        forget(serial);
    }

    void clicked(guint32 server_id) {
        Alert* alert = by_server_id(server_id);
        if (!alert) return;
        auto window = alert->window.lock();
        // The page's click handler runs with the window shown, as it would expect.
        if (window && window->alive() && window->handlers().on_notification_clicked)
            window->handlers().on_notification_clicked();
        if ((alert = by_server_id(server_id))) webkit_notification_clicked(alert->notification);
    }

    void closed_on_desktop(guint32 server_id) {
        Alert* alert = by_server_id(server_id);
        if (!alert) return;
        WebKitNotification* notification = WEBKIT_NOTIFICATION(g_object_ref(alert->notification));
        forget(alert->serial);  // first, so the "closed" it raises finds nothing to close again
        webkit_notification_close(notification);
        g_object_unref(notification);
    }

    static void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
        guarded("[notify] page notification reply", [&] {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            guint32 server_id = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &server_id);
                g_variant_unref(reply);
            } else {
                std::fprintf(stderr, "[notify] Notify: %s\n", error ? error->message : "unknown error");
                if (error) g_error_free(error);
            }
            auto& alerts = instance();
            if (server_id == 0) {
                alerts.forget(GPOINTER_TO_UINT(data));
                return;
            }
            alerts.notify_answered(GPOINTER_TO_UINT(data), server_id);
        });
    }

    static gboolean on_slot(gpointer data) {
        guarded("[notify] notification slot", [&] { instance().slot_reached(*static_cast<std::string*>(data)); });
        return G_SOURCE_REMOVE;
    }

    static void on_waiting_closed(WebKitNotification* notification, gpointer) {
        guarded("[notify] page closed a waiting notification", [&] { instance().waiting_closed(notification); });
    }

    static void on_page_closed(WebKitNotification*, gpointer data) {
        guarded("[notify] page closed a notification", [&] { instance().page_closed(GPOINTER_TO_UINT(data)); });
    }

    static void on_bus_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant* parameters, gpointer) {
        guarded("[notify] notification signal", [&] {
            auto& alerts = instance();
            if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
                guint32 id = 0;
                const gchar* action = nullptr;
                g_variant_get(parameters, "(u&s)", &id, &action);
                if (g_strcmp0(action, "default") == 0) alerts.clicked(id);
            } else if (g_strcmp0(signal, "ActivationToken") == 0 &&
                       g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
                guint32 id = 0;
                const gchar* token = nullptr;
                g_variant_get(parameters, "(u&s)", &id, &token);
                if (alerts.by_server_id(id)) offer_activation_token(token);
            } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                       g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
                guint32 id = 0, reason = 0;
                g_variant_get(parameters, "(uu)", &id, &reason);
                alerts.closed_on_desktop(id);
            }
        });
    }

    GDBusConnection* bus_ = nullptr;
    guint64 last_serial_ = 0;
    std::vector<std::unique_ptr<Alert>> alerts_;
    NotificationPace pace_;
    std::map<std::string, Waiting> waiting_;  // per origin
    std::map<std::string, guint64> latest_;   // per origin: the serial of its latest shown notification
};

}  // namespace

void show_page_notification(const std::shared_ptr<GtkWebWindow>& window, WebKitNotification* notification,
                            const std::string& origin) {
    DesktopAlerts::instance().show(window, notification, origin);
}

}  // namespace fw::gtk
