// The notifier against a stand-in notification server on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/gtk_facilities.h"
#include "tests/unit/gtk/tray_private_bus.h"

namespace {

using namespace gtk_bus_test;
// Runs the notifier from make_dbus_notifier against a notification server that lives in this
// process but on a bus connection of its own. Requests pass through the private daemon and are
// dispatched on the default main context, so a call appears in the server's list only after a test
// turns that context. Tests that need a server build it before sending, then send from a worker
// thread or from inside a dispatch of the main context. The last test builds no server, so nobody
// owns the notification name.
[[maybe_unused]] auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// The notification server: records every Notify on its own connection to the private bus.
class FakeNotificationServer {
public:
    // Strings are copies, because the message they come from is released after the call; actions
    // and hints are kept as counts.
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
        conn_ = new_bus_connection();
        EXPECT_TRUE(conn_);
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        // The interface declares no properties, so the getter and setter stay null.
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info_->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // The object is registered before the name is requested, so a client that sees the name
        // owned can already call Notify. Ownership arrives through the main context, hence the
        // wait below.
        owner_ = g_bus_own_name_on_connection(conn_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              on_acquired, nullptr, this, nullptr);
        EXPECT_TRUE(iterate_until([this] { return owned_; }));
    }
    // Gives the name up and closes the connection, so a later test can own the name again; the
    // callbacks hold a plain pointer to this object.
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
        // "&s" lends pointers into params, while "@" hands out references that must be released
        // below.
        g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                      &timeout);
        // The record's order differs from the wire's: replaces comes second in the message but
        // after the four strings here.
        static_cast<FakeNotificationServer*>(self)->calls.push_back(
            {app, icon, summary, body, replaces, timeout, g_variant_n_children(actions), g_variant_n_children(hints)});
        g_variant_unref(actions);
        g_variant_unref(hints);
        // The reply must match the single "u" the XML declares; this call also uses up the
        // invocation.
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
    // The idle source gets just the address of the local task, so this function has to stay until
    // the task has run.
    g_idle_add(
        [](gpointer data) {
            (*static_cast<decltype(task)*>(data))();
            return G_SOURCE_REMOVE;
        },
        &task);
    ASSERT_TRUE(iterate_until([&] { return ran; }));
}

}  // namespace

TEST(DbusNotifier, FromAWorkerThreadTheServerReceivesTitleAndBody) {
    FakeNotificationServer server;
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    // Atomic because the worker sets it while this thread polls it; result itself is read only
    // after the join.
    std::atomic<bool> done = false;
    fw::Result<> result;
    std::thread worker([&] {
        result = notifier->notify("Nimbo Reminders download complete", "a.txt saved to Downloads");
        done = true;
    });
    // The server answers on this thread, so joining first would stall a notify that waits for its
    // reply.
    ASSERT_TRUE(iterate_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(server.calls.size(), 1u);
    const auto& call = server.calls[0];
    EXPECT_EQ(call.app_name, "Nimbo Reminders");
    EXPECT_EQ(call.summary, "Nimbo Reminders download complete");
    EXPECT_EQ(call.body, "a.txt saved to Downloads");
    // By the notification protocol, 0 replaces no earlier notice and a timeout of -1 leaves the
    // duration to the server.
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
    // on_ui_thread stops turning the context after the dispatch that ran the task, so the server
    // has had no turn to record the call.
    EXPECT_TRUE(server.calls.empty()) << "delivered before the UI thread turned again";
    ASSERT_TRUE(iterate_until([&] { return !server.calls.empty(); }));
    EXPECT_EQ(server.calls[0].summary, "Nimbo Reminders download failed");
    EXPECT_EQ(server.calls[0].body, "Could not download b.pdf");
}

// A server's file name in a notice: not UTF-8, or longer than any desktop shows. The bus takes only valid UTF-8.
TEST(DbusNotifier, TextsReachTheServerAsShortValidUtf8) {
    FakeNotificationServer server;
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    fw::Result<> result;
    on_ui_thread([&] { result = notifier->notify("Could not download r\xe9sum\xe9.pdf", std::string(5000, 'x')); });
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(iterate_until([&] { return !server.calls.empty(); }));
    // Each stray \xe9 byte becomes one U+FFFD, and the valid text around it stays.
    EXPECT_EQ(server.calls[0].summary, "Could not download r\uFFFDsum\uFFFD.pdf");
    // 5000 characters are cut to 1000: 999 of the text and the ellipsis.
    EXPECT_EQ(server.calls[0].body, std::string(999, 'x') + "\u2026");
}

// The private bus starts no services on demand, so the call has no receiver. The plain join also
// shows that the error comes back without this thread turning its context.
TEST(DbusNotifier, WithoutANotificationServerTheErrorIsAValue) {
    auto notifier = fw::gtk::make_dbus_notifier("Nimbo Reminders");
    fw::Result<> result;
    std::thread worker([&] { result = notifier->notify("title", "body"); });
    worker.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Notify: ")) << result.error();
}
