// The notifier against a stand-in notification server on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/gtk_facilities.h"

namespace {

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
[[maybe_unused]] auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// Turns the main context until `done` holds; a safety cap keeps a broken build from hanging the run.
void iterate_until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done()) << "the bus never delivered";
}

// The notification server: records every Notify on its own connection to the private bus.
class FakeNotificationServer {
public:
    struct Call {
        std::string app_name, icon, summary, body;
        guint32 replaces_id;
        gint32 timeout;
        std::size_t actions, hints;
    };

    FakeNotificationServer() {
        static const char xml[] =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method></interface></node>";
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        conn_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        g_free(address);
        EXPECT_TRUE(conn_) << error->message;
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info_->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(conn_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              on_acquired, nullptr, this, nullptr);
        iterate_until([this] { return owned_; });
    }
    ~FakeNotificationServer() {
        g_bus_unown_name(owner_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
        g_dbus_node_info_unref(info_);
    }

    std::vector<Call> calls;

private:
    static void on_acquired(GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeNotificationServer*>(self)->owned_ = true;
    }
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self) {
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        gint32 timeout;
        GVariant *actions, *hints;
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        static_cast<FakeNotificationServer*>(self)->calls.push_back(
            {app, icon, summary, body, replaces, timeout, g_variant_n_children(actions), g_variant_n_children(hints)});
        g_variant_unref(actions);
        g_variant_unref(hints);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }

    GDBusConnection* conn_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint owner_ = 0;
    bool owned_ = false;
};

// Runs `fn` as the UI thread does: inside a dispatch of the default main context.
void on_ui_thread(std::function<void()> fn) {
    bool ran = false;
    auto task = [&] {
        fn();
        ran = true;
    };
    g_idle_add(
        [](gpointer data) {
            (*static_cast<decltype(task)*>(data))();
            return G_SOURCE_REMOVE;
        },
        &task);
    iterate_until([&] { return ran; });
}

}  // namespace

TEST(DbusNotifier, FromAWorkerThreadTheServerReceivesTitleAndBody) {
    FakeNotificationServer server;
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    std::atomic<bool> done = false;
    fw::Result<> result;
    std::thread worker([&] {
        result = notifier->notify("Nimbo Reminders download complete", "a.txt saved to Downloads");
        done = true;
    });
    iterate_until([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(server.calls.size(), 1u);
    const auto& call = server.calls[0];
    EXPECT_EQ(call.app_name, "Nimbo Reminders");
    EXPECT_EQ(call.summary, "Nimbo Reminders download complete");
    EXPECT_EQ(call.body, "a.txt saved to Downloads");
    EXPECT_EQ(call.replaces_id, 0u);
    EXPECT_EQ(call.icon, "");
    EXPECT_EQ(call.timeout, -1);
    EXPECT_EQ(call.actions, 0u);
    EXPECT_EQ(call.hints, 0u);
}

TEST(DbusNotifier, OnTheUiThreadItSendsWithoutWaitingForTheReply) {
    FakeNotificationServer server;
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    fw::Result<> result;
    // The server lives on this very thread: a call that waited for its reply would stall here.
    on_ui_thread([&] { result = notifier->notify("Nimbo Reminders download failed", "Could not download b.pdf"); });
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(server.calls.empty()) << "delivered before the UI thread turned again";
    iterate_until([&] { return !server.calls.empty(); });
    EXPECT_EQ(server.calls[0].summary, "Nimbo Reminders download failed");
    EXPECT_EQ(server.calls[0].body, "Could not download b.pdf");
}

TEST(DbusNotifier, WithoutANotificationServerTheErrorIsAValue) {
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    fw::Result<> result;
    std::thread worker([&] { result = notifier->notify("title", "body"); });
    worker.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Notify: ")) << result.error();
}
