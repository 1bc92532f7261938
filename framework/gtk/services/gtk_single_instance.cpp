#include "framework/gtk/services/gtk_single_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <filesystem>

#include "framework/guard.h"

namespace fw::gtk {

namespace {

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
  </interface>
</node>)";

struct Instance {
    GDBusConnection* bus = nullptr;
    std::string name;
    SecondLaunchFn on_second_launch;
};
Instance* g_instance = nullptr;  // the claim lives as long as the process

std::string object_path(const std::string& identifier) {
    std::string path = "/" + identifier;
    std::replace(path.begin(), path.end(), '.', '/');
    std::replace(path.begin(), path.end(), '-', '_');
    return path;
}

std::string interface_name(const std::string& identifier) { return identifier + ".Instance"; }

void handle_method_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* instance = static_cast<Instance*>(data);
    if (g_strcmp0(method, "HandOver") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
        return;
    }
    GVariantIter* iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &iter, &cwd);
    std::vector<std::string> args;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
    g_variant_iter_free(iter);
    std::string folder = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (instance->on_second_launch) instance->on_second_launch(std::move(args), std::move(folder));
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    guarded("[instance] hand-over", [&] { handle_method_call(method, parameters, invocation, data); });
}

const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};

// The reply of RequestName, or 0 when the call failed.
guint32 request_name(GDBusConnection* bus, const std::string& name, std::string& error_text) {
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

bool hand_over(GDBusConnection* bus, const std::string& identifier, const std::vector<std::string>& args,
               std::string& error_text) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& arg : args) g_variant_builder_add(&list, "s", arg.c_str());
    std::error_code ignored;
    auto cwd = std::filesystem::current_path(ignored).string();
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, identifier.c_str(), object_path(identifier).c_str(), interface_name(identifier).c_str(), "HandOver",
        g_variant_new("(ass)", &list, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply) {
        error_text = error->message;
        g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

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
    for (int attempt = 0; attempt < 2; ++attempt) {
        reply = request_name(bus, identifier, why);
        if (reply == kPrimaryOwner || reply == kAlreadyOwner) {
            g_instance = instance;
            return {InstanceRole::primary, {}};
        }
        if (reply == 0) break;
        if (hand_over(bus, identifier, args, why)) return {InstanceRole::handed_over, {}};
    }
    g_dbus_connection_unregister_object(bus, registration);
    delete instance;
    // The name has an owner that did not answer: it still holds the profile, so this launch must not run.
    if (reply != 0) return {InstanceRole::handed_over, "hand-over failed: " + why};
    return {InstanceRole::unavailable, why};
}

void release_single_instance() {
    if (!g_instance) return;
    GVariant* reply = g_dbus_connection_call_sync(
        g_instance->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_instance->name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void flush_session_bus() {
    if (g_instance) g_dbus_connection_flush_sync(g_instance->bus, nullptr, nullptr);
}

}  // namespace fw::gtk
