/*
 * Finds out when an object on this process's own bus connection can be reached, by repeating a
 * property read until it succeeds. Each failed reply arms a one-shot timer that sends the next
 * request, so at most one request or timer is pending per probe. Requests and timers hold only
 * weak references; the caller's handle keeps the probe alive and dropping it ends the cycle.
 */
#include "framework/gtk/services/gtk_bus_probe.h"

#include "framework/guard.h"

namespace fw::gtk {

namespace {

struct Probe {
    GDBusConnection* bus = nullptr;
    std::string path, interface, property;
    std::function<void(Result<>)> done;
    BusProbeOptions options;
    std::chrono::steady_clock::time_point since;
    guint timer = 0;

    // Removing a pending timer also frees its WeakProbe through the source's destroy notify.
    ~Probe() {
        if (timer) g_source_remove(timer);
        if (bus) g_object_unref(bus);
    }
};

using WeakProbe = std::weak_ptr<Probe>;

void ask(const std::shared_ptr<Probe>& probe);

void finish(const std::shared_ptr<Probe>& probe, Result<> result) {
    // Taken out first: `done` may drop the handle, and with it the probe.
    auto done = std::exchange(probe->done, nullptr);
    if (done) done(std::move(result));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes over the WeakProbe that ask() allocated, so it is freed on every path.
    std::unique_ptr<WeakProbe> weak(static_cast<WeakProbe*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    std::string failure = error ? error->message : "";
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
    guarded("[dbus] object probe", [&] {
        auto probe = weak->lock();
        // Dropping the handle does not cancel a request already sent; its reply ends here.
        if (!probe || !probe->done) return;
        if (reply) return finish(probe, {});
        // Checked only after a failure: with the defaults, an error at 4995 ms still leads to
        // another try about 10 ms later, while one at 5005 ms is reported.
        if (std::chrono::steady_clock::now() - probe->since >= probe->options.limit)
            return finish(probe, fail(failure));
        probe->timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, guint(probe->options.interval.count()),
            [](gpointer data) -> gboolean {
                guarded("[dbus] object probe again", [&] {
                    if (auto probe = static_cast<WeakProbe*>(data)->lock()) {
                        // Returning G_SOURCE_REMOVE destroys this source, so its id must not stay
                        // behind for the destructor to remove again.
                        probe->timer = 0;
                        ask(probe);
                    }
                });
                return G_SOURCE_REMOVE;
            },
            new WeakProbe(probe), [](gpointer data) { delete static_cast<WeakProbe*>(data); });
    });
}

void ask(const std::shared_ptr<Probe>& probe) {
    g_dbus_connection_call(probe->bus, g_dbus_connection_get_unique_name(probe->bus), probe->path.c_str(),
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", probe->interface.c_str(), probe->property.c_str()),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, int(probe->options.limit.count()), nullptr,
                           on_reply, new WeakProbe(probe));
}

}  // namespace

std::shared_ptr<void> wait_until_served(GDBusConnection* bus, const std::string& path, const std::string& interface,
                                        const std::string& property, std::function<void(Result<>)> done,
                                        BusProbeOptions options) {
    auto probe = std::make_shared<Probe>();
    probe->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    probe->path = path;
    probe->interface = interface;
    probe->property = property;
    probe->done = std::move(done);
    probe->options = options;
    probe->since = std::chrono::steady_clock::now();
    ask(probe);
    return probe;
}

}  // namespace fw::gtk
