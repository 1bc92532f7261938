// Desktop notifications through org.freedesktop.Notifications on the session bus.
#include <gio/gio.h>

#include <cstdio>
#include <string>

#include "framework/desktop/notification_pace.h"
#include "framework/gtk/gtk_facilities.h"
#include "framework/guard.h"

namespace fw::gtk {
namespace {

constexpr int sync_timeout_ms = 3000;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer) {
    guarded("[notify] Notify reply", [&] {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
        std::fprintf(stderr, "[notify] Notify: %s\n", take_error(error).c_str());
    });
}

class DbusNotifier final : public Notifier {
public:
    explicit DbusNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

    Result<> notify(const std::string& title, const std::string& body) override {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) return fail("session bus: " + take_error(error));
        // The bus takes only valid UTF-8, and a desktop shows a line or two: a file name from a server can be
        // neither.
        auto shown_title = cut_text(title, notification_title_limit);
        auto shown_body = cut_text(body, notification_body_limit);
        GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", shown_title.c_str(),
                                       shown_body.c_str(), nullptr, nullptr, -1);
        // The notification server may be slow to start (it is often bus-activated); the UI thread must not
        // wait for it, so there the call is sent and its reply only logged.
        if (g_main_context_is_owner(g_main_context_default())) {
            g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                   "org.freedesktop.Notifications", "Notify", args, G_VARIANT_TYPE("(u)"),
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply, nullptr);
            g_object_unref(bus);
            return {};
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, sync_timeout_ms, nullptr, &error);
        g_object_unref(bus);
        if (!reply) return fail("Notify: " + take_error(error));
        g_variant_unref(reply);
        return {};
    }

private:
    std::string app_name_;
};

}  // namespace

std::shared_ptr<Notifier> make_dbus_notifier(std::string app_name) {
    return std::make_shared<DbusNotifier>(std::move(app_name));
}

}  // namespace fw::gtk
