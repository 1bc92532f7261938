#pragma once
// Test support for the tray and notifier tests: a private session bus, and D-Bus calls made from another
// peer while this thread keeps turning the main context.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace gtk_bus_test {

// A dbus-daemon of this test process's own, set as the session bus before GLib first connects. Its
// configuration names no service folders, so nothing installed on the machine is started on demand.
class PrivateSessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        static const char config[] =
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
            "<policy context='default'><allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
            "<allow own='*'/></policy></busconfig>";
        gchar* config_path = nullptr;
        int fd = g_file_open_tmp("private-bus-XXXXXX.conf", &config_path, nullptr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, config, sizeof config - 1), ssize_t(sizeof config - 1));
        close(fd);
        config_path_ = config_path;
        g_free(config_path);
        std::string config_arg = "--config-file=" + config_path_;
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address", nullptr};
        int out = -1;
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                             GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                             nullptr, &pid_, nullptr, &out, nullptr, &error))
            << error->message;
        std::string address;
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') address += c;
        close(out);
        ASSERT_FALSE(address.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(config_path_.c_str());
    }

private:
    GPid pid_ = 0;
    std::string config_path_;
};

// Turns the main context until `done` holds; a safety cap keeps a broken build from hanging the run.
inline bool iterate_until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

inline GDBusConnection* new_bus_connection() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* conn =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    g_free(address);
    return conn;
}

struct Reply {
    GVariant* value = nullptr;  // owned
    std::string error;
    ~Reply() {
        if (value) g_variant_unref(value);
    }
};

// A method call from another peer, answered while this thread keeps turning the main context (the item
// lives on this thread, so a blocking call would wait on itself).
inline void call(GDBusConnection* conn, const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args, Reply& reply) {
    bool done = false;
    struct Pending {
        Reply* reply;
        bool* done;
    } pending{&reply, &done};
    g_dbus_connection_call(
        conn, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* p = static_cast<Pending*>(data);
            GError* error = nullptr;
            p->reply->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (error) {
                p->reply->error = error->message;
                g_error_free(error);
            }
            *p->done = true;
        },
        &pending);
    ASSERT_TRUE(iterate_until([&] { return done; }));
}

}  // namespace gtk_bus_test
