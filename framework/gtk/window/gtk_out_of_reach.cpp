/*
 * Turns hiding a window into minimising it while the tray icon is out of reach, and explains this
 * to the user once per process. The window's hide operation asks here first and goes on to hide
 * only when the answer is false. The first minimise also sends a notification and an asynchronous
 * request to the background portal, whose reply is checked for nothing but errors. One static flag
 * covers all windows, so later ones minimise silently.
 */
#include "framework/gtk/window/gtk_out_of_reach.h"

#include <cstdio>
#include <utility>

#include "framework/gtk/gtk_facilities.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackgroundInterface = "org.freedesktop.portal.Background";

// These errors mean that nobody owns the bus name, or that its owner lacks the object, interface
// or method. Any other error came from a portal that exists, and is logged.
bool portal_is_absent(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

void on_background_requested(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    guarded("[tray] background portal", [&] {
        // Most desktops without a tray have no such portal either; only a refusal of one that exists is news.
        if (error && !portal_is_absent(error))
            std::fprintf(stderr, "[tray] background portal: %s\n", error->message);
    });
    // Freed after the guarded block, because the message is still read inside it.
    if (error) g_error_free(error);
}

// The portal's answer comes later as a Response signal, which changes nothing here: the request is what lets the
// desktop list the program among those running in the background.
void request_background(const std::string& reason) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    g_variant_builder_add(&options, "{sv}", "autostart", g_variant_new_boolean(FALSE));
    // Building the parameters consumes the options builder, so it needs no clearing. The pending
    // call holds its own reference to the connection, which allows the unref below, and gives up
    // after 10000 ms.
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kBackgroundInterface, "RequestBackground",
                           g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           10000, nullptr, on_background_requested, nullptr);
    g_object_unref(bus);
}

void tell_once(BackendState& host) {
    static bool told = false;
    // The flag is set before the work, so a notification that fails is not tried again.
    if (std::exchange(told, true)) return;
    const std::string product = host.config ? host.config->product_name : std::string("The program");
    if (host.app)
        if (auto notifier = host.app->try_state<Notifier>())
            (void)notifier->notify(product + " is still running",
                                   "This desktop shows no tray icon, so closing the window minimises it instead of "
                                   "hiding it.");
    request_background(product + " keeps your reminders up to date while its window is closed.");
}

}  // namespace

bool minimise_instead_of_hiding(GtkWindow* window, BackendState& host) {
    // Asked on each call, so hiding works normally again as soon as the icon is within reach.
    if (!tray_icon_out_of_reach()) return false;
    gtk_window_iconify(window);
    tell_once(host);
    return true;
}

}  // namespace fw::gtk
