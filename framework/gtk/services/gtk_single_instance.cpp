/*
 * Decides at start whether this process becomes the primary instance or passes its command line to
 * the one already running, over the session bus. claim_single_instance registers an object, asks
 * the bus for the name and, when the name is taken, calls its owner through hand_over; in the
 * owner, handle_method_call turns that call into a SecondLaunch for the callback. Both sides
 * derive the object path and interface name from the identifier, so a change there cuts off
 * instances of other versions. g_instance is set only in the primary, and release_single_instance
 * and flush_session_bus do nothing without it.
 */
#include "framework/gtk/services/gtk_single_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>

#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Without this flag the bus would queue the request, and this process could become owner later,
// long after it had handed over.
constexpr guint32 kDoNotQueue = 4;    // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr guint32 kPrimaryOwner = 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
constexpr guint32 kAlreadyOwner = 4;  // DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kInterfaceXml = R"(<node>
  <interface name="%s">
    <method name="HandOver">
      <arg type="as" name="args" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
    <method name="HandOverWithPlatformData">
      <arg type="as" name="args" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";

// GDBus holds a bare pointer to this as the object's user data, so it may be deleted only once the
// object is unregistered or its registration has failed.
struct Instance {
    GDBusConnection* bus = nullptr;
    std::string name;
    SecondLaunchFn on_second_launch;
};
Instance* g_instance = nullptr;  // the claim lives as long as the process

// Dots separate path elements, and D-Bus allows no hyphen in a path: "org.example.my-app" becomes
// "/org/example/my_app".
std::string object_path(const std::string& identifier) {
    std::string path = "/" + identifier;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

std::string interface_name(const std::string& identifier) { return identifier + ".Instance"; }

// The token from the platform data; anything but a string under the known key is ignored.
std::string token_from(GVariant* platform_data) {
    // The "&s" format lends a pointer into platform_data, so the token is copied into the returned
    // string before the caller drops its reference.
    const gchar* token = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &token)) return {};
    return token;
}

void handle_method_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* instance = static_cast<Instance*>(data);
    // The older method stays: a launch of a previous version may hand over to this one.
    bool with_data = g_strcmp0(method, "HandOverWithPlatformData") == 0;
    // hand_over on the calling side takes this error code as its cue to try the plain method.
    if (!with_data && g_strcmp0(method, "HandOver") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        return;
    }
    SecondLaunch launch;
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    GVariant* platform_data = nullptr;
    // The iterator and the "@a{sv}" value are ours to release below, while cwd only points into
    // the parameters.
    if (with_data)
        g_variant_get(parameters, "(as&s@a{sv})", &iter, &cwd, &platform_data);
    else
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) launch.args.emplace_back(arg);
    g_variant_iter_free(iter);
    launch.cwd = cwd ? cwd : "";
    if (platform_data) {
        launch.activation_token = token_from(platform_data);
        g_variant_unref(platform_data);
    }
    // Returning gives up the invocation that the parameters belong to, so everything is copied
    // into launch first. The caller blocks on this reply, so it goes out before the callback,
    // which may take long.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (instance->on_second_launch) instance->on_second_launch(std::move(launch));
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    guarded("[instance] hand-over", [&] { handle_method_call(method, parameters, invocation, data); });
}

const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};

// The reply of RequestName, or 0 when the call failed.
guint32 request_name(GDBusConnection* bus, const std::string& name, std::string& error_text) {
    // The bus answers with codes from 1 to 4, which leaves 0 free to mean that the call itself
    // failed; only then is error_text set.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        error_text = error->message;
        g_error_free(error);
        return 0;
    }
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code;
}

// The call consumes a floating args even when it fails, so each attempt needs a freshly built
// value.
GVariant* call_hand_over(GDBusConnection* bus, const std::string& identifier, const char* method, GVariant* args,
                         GError** error) {
    return g_dbus_connection_call_sync(bus, identifier.c_str(), object_path(identifier).c_str(),
                                       interface_name(identifier).c_str(), method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error);
}

GVariant* string_list(const std::vector<std::string>& values) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& value : values) g_variant_builder_add(&list, "s", value.c_str());
    return g_variant_builder_end(&list);
}

bool hand_over(GDBusConnection* bus, const std::string& identifier, const std::vector<std::string>& args,
               std::string& error_text) {
    std::error_code ignored;
    // With the error code passed in, an unreadable or deleted working folder gives an empty string
    // instead of an exception.
    auto cwd = std::filesystem::current_path(ignored).string();
    GVariantBuilder data;
    g_variant_builder_init(&data, G_VARIANT_TYPE("a{sv}"));
    if (auto token = launch_activation_token(); !token.empty())
        g_variant_builder_add(&data, "{sv}", "activation-token", g_variant_new_string(token.c_str()));
    GError* error = nullptr;
    GVariant* reply = call_hand_over(bus, identifier, "HandOverWithPlatformData",
                                     g_variant_new("(@ass@a{sv})", string_list(args), cwd.c_str(),
                                                   g_variant_builder_end(&data)),
                                     &error);
    // An instance of an earlier version knows only the plain hand-over (and could not use a token anyway).
    if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
        // GLib wants the error pointer to be null before it is passed to another call.
        g_clear_error(&error);
        reply = call_hand_over(bus, identifier, "HandOver", g_variant_new("(@ass)", string_list(args), cwd.c_str()),
                               &error);
    }
    if (!reply) {
        error_text = error->message;
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

std::string launch_activation_token() {
    // A variable that is set but empty counts as missing, so an empty XDG_ACTIVATION_TOKEN still
    // lets DESKTOP_STARTUP_ID be used.
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
        if (const char* value = g_getenv(name); value && *value) return value;
    return {};
}

InstanceClaim claim_single_instance(const std::string& identifier, const std::vector<std::string>& args,
                                    SecondLaunchFn on_second_launch) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        InstanceClaim claim{InstanceRole::unavailable, error->message};
        g_error_free(error);
        return claim;
    }
    // The object is in place before the name is taken, so a later launch never finds the name without it.
    auto* instance = new Instance{bus, identifier, std::move(on_second_launch)};
    gchar* xml = g_strdup_printf(kInterfaceXml, interface_name(identifier).c_str());
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    g_free(xml);
    guint registration = g_dbus_connection_register_object(bus, object_path(identifier).c_str(), node->interfaces[0],
                                                           &kVtable, instance, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration == 0) {
        InstanceClaim claim{InstanceRole::unavailable, error->message};
        g_error_free(error);
        delete instance;
        return claim;
    }

    // Two tries: an instance that is just ending may drop the name between our request and our hand-over.
    std::string why;
    guint32 reply = 0;
    // For example, the first request finds the name taken and the hand-over fails because the
    // owner has just quit; the second request then gets the name, and this process becomes
    // primary.
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply = request_name(bus, identifier, why);
        // Already owner means that this same connection holds the name, which makes the process
        // primary just as well.
        if (reply == kPrimaryOwner || reply == kAlreadyOwner) {
            g_instance = instance;
            return {InstanceRole::primary, {}};
        }
        // The bus did not answer the request, so it is unknown whether an owner exists, and the
        // result is unavailable rather than handed over.
        if (reply == 0) break;
        if (hand_over(bus, identifier, args, why)) return {InstanceRole::handed_over, {}};
    }
    // Unregistering comes first, since the object still points at instance.
    g_dbus_connection_unregister_object(bus, registration);
    delete instance;
    // The name has an owner that did not answer: it still holds the profile, so this launch must not run.
    if (reply != 0) return {InstanceRole::handed_over, "hand-over failed: " + why};
    return {InstanceRole::unavailable, why};
}

// Waits for the bus to reply, so the name is normally free on return; a failed call is ignored.
// g_instance stays set, so flush_session_bus still works afterwards.
void release_single_instance() {
    if (!g_instance) return;
    GVariant* reply = g_dbus_connection_call_sync(
        g_instance->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_instance->name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

// Replies and signals are queued and written by a GDBus worker thread, so a process that exits at
// once could lose them; this blocks until they are written.
void flush_session_bus() {
    if (g_instance) g_dbus_connection_flush_sync(g_instance->bus, nullptr, nullptr);
}

}  // namespace fw::gtk
