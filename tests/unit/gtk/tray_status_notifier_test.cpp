// The tray icon as a tray host sees it: a stand-in StatusNotifierWatcher and host on a private session bus
// register the item, read its properties and its dbusmenu layout, and click it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "framework/gtk/gtk_facilities.h"
#include "tests/unit/gtk/tray_private_bus.h"

namespace {

using namespace gtk_bus_test;
// Drives the tray from create_status_notifier_tray through D-Bus, with TrayHost as the desktop and
// RecordingTray as the program. The tray registers its bus name with the host's watcher object,
// the host reads properties and menu from that name, and clicks sent by the host end up in
// RecordingTray's vectors. Both sides share this thread's default main context, so calls are
// asynchronous and tests wait with iterate_until. Most tests build the host first and wait for one
// item before using its name; one builds the tray first to cover a host that appears late.
[[maybe_unused]] auto* const bus_environment = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

// The desktop's side: a StatusNotifierWatcher that keeps the list of registered items the way hosts do,
// dropping an item when its bus name loses its owner, plus calls into the item as the host makes them.
class TrayHost {
public:
    // Holds the service string as each registration passed it. Nothing filters duplicates, so
    // registering twice without a drop would show up as two entries.
    std::vector<std::string> items;
    // The outcome of the menu read each registration starts at once, as hosts do: "" when the layout came back,
    // otherwise the error.
    // Shared with the replies, which may arrive after the host is gone.
    std::shared_ptr<std::vector<std::string>> menu_reads_at_registration = std::make_shared<std::vector<std::string>>();

    // The watcher object and both subscriptions are in place before the name is requested, so a
    // tray that reacts to the name at once finds a host that can answer and misses no signal.
    TrayHost() : conn_(new_bus_connection()) {
        static const char xml[] =
            "<node><interface name='org.kde.StatusNotifierWatcher'>"
            "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
            "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
            "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
            "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
            "<property name='ProtocolVersion' type='i' access='read'/>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this, nullptr,
                                          nullptr);
        // No name filter is set, so this fires for each name on the bus; names that are not in the
        // list are simply not found when erasing.
        name_changes_ = g_dbus_connection_signal_subscribe(
            conn_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_name_owner_changed, this, nullptr);
        // The sender and the signal name are left open, because the item's bus name is not known
        // before it registers.
        item_signals_ = g_dbus_connection_signal_subscribe(conn_, nullptr, "org.kde.StatusNotifierItem", nullptr,
                                                           "/StatusNotifierItem", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           on_item_signal, this, nullptr);
        Reply reply;
        // Asked for with a round trip, so the daemon has answered by the time the constructor
        // returns and a tray built next can find the watcher.
        call(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
             g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), reply);
        EXPECT_TRUE(reply.value) << reply.error;
    }
    ~TrayHost() {
        // Released with a round trip, so the next test's tray finds no host left over from this one.
        Reply reply;
        call(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
             g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), reply);
        // The subscriptions carry a plain pointer to this object, so they end before the
        // connection and the members go.
        g_dbus_connection_signal_unsubscribe(conn_, name_changes_);
        g_dbus_connection_signal_unsubscribe(conn_, item_signals_);
        g_dbus_connection_close_sync(conn_, nullptr, nullptr);
        g_object_unref(conn_);
        g_dbus_node_info_unref(info_);
    }

    GDBusConnection* connection() const { return conn_; }
    const std::vector<std::string>& item_signals() const { return signals_; }

    bool wait_for_items(std::size_t count) {
        // Compares for equality, so 0 waits for an item to leave and 1 fails if an item is listed
        // twice.
        return iterate_until([&] { return items.size() == count; });
    }

    // The item's properties, read the way a host reads them.
    GVariant* property(const std::string& item, const char* name) {
        Reply reply;
        call(conn_, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), reply);
        // A failed read is reported here and gives null, so callers check the result before
        // unpacking it.
        EXPECT_TRUE(reply.value) << name << ": " << reply.error;
        if (!reply.value) return nullptr;
        GVariant* value = nullptr;
        // Get wraps its answer in a variant. Unwrapping yields a new reference that the caller
        // must release, while Reply releases the outer tuple.
        g_variant_get(reply.value, "(v)", &value);
        return value;
    }
    std::string string_property(const std::string& item, const char* name) {
        GVariant* value = property(item, name);
        if (!value) return {};
        // Copied before the release, because the pointer belongs to the value.
        std::string text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return text;
    }

    void item_call(const std::string& item, const char* method, GVariant* args) {
        Reply reply;
        call(conn_, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, args, reply);
        // A method without results still answers with an empty tuple, so a null value means the
        // call failed.
        EXPECT_TRUE(reply.value) << method << ": " << reply.error;
    }

    // What a host does when it drops an item on its own: forget it and say so.
    void drop(const std::string& item) {
        // Erased before the signal goes out, so an entry that appears afterwards can come only
        // from a new registration.
        std::erase(items, item);
        g_dbus_connection_emit_signal(conn_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemUnregistered", g_variant_new("(s)", item.c_str()), nullptr);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
        // Other methods, such as RegisterStatusNotifierHost, are accepted and get the same empty
        // answer.
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            auto* host = static_cast<TrayHost*>(self);
            host->items.emplace_back(service);
            // The read starts before the registration is answered, which catches an item that
            // registers before its menu object is on the bus.
            host->read_menu_now(service);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    using Reads = std::shared_ptr<std::vector<std::string>>;
    void read_menu_now(const std::string& item) {
        // Asynchronous because this runs inside a dispatch of the thread that also serves the
        // item; a blocking call would wait on itself.
        g_dbus_connection_call(
            conn_, item.c_str(), "/StatusNotifierItem/Menu", "com.canonical.dbusmenu", "GetLayout",
            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The callback owns this heap copy of the shared pointer, which keeps the vector
                // alive without the host and is freed on return.
                std::unique_ptr<Reads> reads(static_cast<Reads*>(data));
                GError* error = nullptr;
                // Finishing gives either a layout or an error, so one of the two releases below
                // applies.
                GVariant* layout = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                (*reads)->push_back(error ? error->message : "");
                if (layout) g_variant_unref(layout);
                if (error) g_error_free(error);
            },
            new Reads(menu_reads_at_registration));
    }
    static void on_name_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                      GVariant* params, gpointer self) {
        const gchar *name, *old_owner, *new_owner;
        g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
        // A name that gains or changes its owner stays listed; an empty new owner means the name
        // is gone. For example, (item name, ":1.5", "") removes that item.
        if (*new_owner) return;
        auto& items = static_cast<TrayHost*>(self)->items;
        std::erase(items, std::string(name));
    }
    static void on_item_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant* params, gpointer self) {
        // A signal with one string argument is stored with it, as in "NewStatus Passive"; others
        // are stored by name alone, as in "NewToolTip".
        std::string entry = signal;
        if (g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
            const gchar* arg = nullptr;
            g_variant_get(params, "(&s)", &arg);
            entry += std::string(" ") + arg;
        }
        static_cast<TrayHost*>(self)->signals_.push_back(entry);
    }

    GDBusConnection* conn_;
    GDBusNodeInfo* info_ = nullptr;
    guint name_changes_ = 0, item_signals_ = 0;
    // Grows for the host's whole life and is never cleared, so tests search it instead of relying
    // on positions.
    std::vector<std::string> signals_;
};

// One entry of a dbusmenu layout as a host reads it, with the protocol's defaults filled in.
struct LayoutEntry {
    gint32 id = 0;
    std::string type = "standard", label, toggle_type;
    bool enabled = true;
    // Differs from both 0 and 1, so a check entry sent without a state fails the comparison.
    gint32 toggle_state = -1;
};

// Follows the path in the item's Menu property, as a host does, then reads the top level of the
// layout. Gives an empty list if either call fails, after reporting the failure.
std::vector<LayoutEntry> read_menu(TrayHost& host, const std::string& item) {
    GVariant* path = host.property(item, "Menu");
    if (!path) return {};
    std::string menu_path = g_variant_get_string(path, nullptr);
    g_variant_unref(path);
    Reply reply;
    // Asks for the root entry 0 at unlimited depth, with an empty name list meaning all
    // properties.
    call(host.connection(), item, menu_path, "com.canonical.dbusmenu", "GetLayout",
         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), reply);
    EXPECT_TRUE(reply.value) << reply.error;
    if (!reply.value) return {};
    std::vector<LayoutEntry> entries;
    // The reply is (revision, root) and the root is (id, properties, children), hence index 1 and
    // then index 2.
    GVariant* root = g_variant_get_child_value(reply.value, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Children travel as an array of variants, so each is unwrapped once more, and both
        // references are released at the end of the turn.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        LayoutEntry entry;
        GVariant* props = nullptr;
        // The null skips the entry's own children, so submenus are not read.
        g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, nullptr);
        const gchar* text = nullptr;
        // A lookup that finds no such key, or a value of another type, leaves its target alone, so
        // the defaults of LayoutEntry stay. The text found belongs to props and is copied before
        // props is released.
        if (g_variant_lookup(props, "type", "&s", &text)) entry.type = text;
        if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
        if (g_variant_lookup(props, "toggle-type", "&s", &text)) entry.toggle_type = text;
        // GLib writes a gboolean, which is wider than a bool, so it must not be given the bool
        // field directly.
        gboolean enabled = TRUE;
        if (g_variant_lookup(props, "enabled", "b", &enabled)) entry.enabled = enabled;
        g_variant_lookup(props, "toggle-state", "i", &entry.toggle_state);
        entries.push_back(entry);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    return entries;
}

// Chooses a menu entry the way a host does when the user clicks it.
void click_menu_entry(TrayHost& host, const std::string& item, gint32 id) {
    Reply reply;
    // The id has to come from a layout read with read_menu. The answer shows that the item took
    // the event; tests wait separately for the handler.
    call(host.connection(), item, "/StatusNotifierItem/Menu", "com.canonical.dbusmenu", "Event",
         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), reply);
    EXPECT_TRUE(reply.value) << reply.error;
}

// Covers plain, check, separator and disabled entries. Only the check mark depends on the
// argument, so two such menus differ in a single state.
fw::Menu nimbo_menu(bool start_minimised) {
    using fw::MenuItem;
    return {
        {MenuItem::Kind::item, "show", "Show Nimbo Reminders", true, false},
        MenuItem::separator(),
        {MenuItem::Kind::check, "start-minimised", "Start Minimised", true, start_minimised},
        MenuItem::separator(),
        {MenuItem::Kind::item, "extra:refresh", "Refresh", true, false},
        {MenuItem::Kind::item, "extra:sign-out", "Sign Out", true, false},
        MenuItem::separator(),
        {MenuItem::Kind::item, "check-updates", "Check for Updates", true, false},
        {MenuItem::Kind::item, "version", "Version 2.0.7", false, false},
        {MenuItem::Kind::item, "quit", "Quit", true, false},
    };
}

// A tray as the tray shell creates it, recording what reaches its handlers.
struct RecordingTray {
    std::vector<std::string> chosen;
    std::vector<fw::TrayIconEvent> clicks;
    // Declared after the vectors, so it is destroyed before them and its handlers have somewhere
    // to write until then.
    fw::TrayPtr tray;

    // The default icon is 2 by 1 pixels in RGBA, which needs 2 * 1 * 4 = 8 bytes.
    explicit RecordingTray(fw::Menu menu = nimbo_menu(false), fw::Icon icon = {2, 1, {1, 2, 3, 4, 250, 251, 252, 0}}) {
        fw::TrayOptions options;
        options.id = "main-tray";
        options.icon = std::move(icon);
        options.tooltip = "Nimbo Reminders";
        options.menu = std::move(menu);
        options.menu_on_left_click = false;
        // Both handlers capture this, so a RecordingTray must stay where it was built while its
        // tray lives.
        options.on_menu = [this](const std::string& id) { chosen.push_back(id); };
        options.on_icon = [this](const fw::TrayIconEvent& e) { clicks.push_back(e); };
        auto created = fw::gtk::create_status_notifier_tray(options);
        EXPECT_TRUE(created) << created.error();
        // On failure the tray stays null, after the expectation above has reported the error.
        if (created) tray = *created;
    }
};

// A round trip on the connection the tray uses: everything the tray sent before has been answered after it.
void settle_own_connection() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    Reply reply;
    // GetId is answered by the daemon itself, so this works while no tray host is on the bus.
    call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr, reply);
    g_object_unref(bus);
}

}  // namespace

TEST(StatusNotifierTray, RegistersWithTheWatcherAndServesItsProperties) {
    // Built before the tray and so destroyed after it: the host is still there when the item
    // leaves.
    TrayHost host;
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));
    const std::string item = host.items[0];
    // The name carries the process id and a number; process 4321 could give
    // org.kde.StatusNotifierItem-4321-1.
    EXPECT_TRUE(
        std::regex_match(item, std::regex("org\\.kde\\.StatusNotifierItem-" + std::to_string(getpid()) + "-[0-9]+")))
        << item;
    EXPECT_EQ(tray.tray->id(), "main-tray");

    EXPECT_EQ(host.string_property(item, "Category"), "ApplicationStatus");
    EXPECT_EQ(host.string_property(item, "Id"), "main-tray");
    EXPECT_EQ(host.string_property(item, "Title"), "Nimbo Reminders");
    EXPECT_EQ(host.string_property(item, "Status"), "Active");

    GVariant* tooltip = host.property(item, "ToolTip");
    ASSERT_TRUE(tooltip);
    // Checked first, because unpacking with a format that does not fit the type is a programming
    // error in GLib.
    ASSERT_STREQ(g_variant_get_type_string(tooltip), "(sa(iiay)ss)");
    const gchar *title = nullptr, *description = nullptr;
    // The nulls skip the icon name and pixmaps. The two strings are lent by the tooltip value and
    // end with it.
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, &description);
    EXPECT_STREQ(title, "Nimbo Reminders");
    g_variant_unref(tooltip);

    GVariant* is_menu = host.property(item, "ItemIsMenu");
    ASSERT_TRUE(is_menu);
    EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click must reach Activate, not open the menu";
    g_variant_unref(is_menu);

    // RGBA (1,2,3,4) (250,251,252,0) goes out as ARGB32 in network byte order.
    GVariant* pixmaps = host.property(item, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    gsize size = 0;
    // The pointer belongs to bytes, so the comparison copies the data before bytes is released.
    auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    // Alpha moves to the front of each pixel: 1,2,3,4 becomes 4,1,2,3 and 250,251,252,0 becomes
    // 0,250,251,252. The colours are not multiplied by alpha, or the second pixel would be all
    // zeros.
    EXPECT_EQ(std::vector<guint8>(data, data + size), (std::vector<guint8>{4, 1, 2, 3, 0, 250, 251, 252}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
}

TEST(StatusNotifierTray, TheMenuReadsOverDbusmenuAndFollowsSetMenu) {
    TrayHost host;
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));
    const std::string item = host.items[0];
    auto& reads = *host.menu_reads_at_registration;
    // The registration and the host's menu read finish separately, so having the item listed does
    // not mean the read is done.
    ASSERT_TRUE(iterate_until([&] { return reads.size() == 1; }));
    EXPECT_EQ(reads[0], "") << "the item registered before its menu was on the bus";

    auto check_layout = [&](const fw::Menu& menu) {
        auto entries = read_menu(host, item);
        // Ends the lambda on a mismatch, which keeps the loop from indexing past the entries.
        ASSERT_EQ(entries.size(), menu.size());
        for (std::size_t i = 0; i < menu.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i) + " " + menu[i].label);
            const auto& got = entries[i];
            // A separator has just its type to compare; the label and state checks below do not
            // apply to it.
            if (menu[i].kind == fw::MenuItem::Kind::separator) {
                EXPECT_EQ(got.type, "separator");
                continue;
            }
            EXPECT_EQ(got.type, "standard");
            EXPECT_EQ(got.label, menu[i].label);
            EXPECT_EQ(got.enabled, menu[i].enabled);
            if (menu[i].kind == fw::MenuItem::Kind::check) {
                EXPECT_EQ(got.toggle_type, "checkmark");
                EXPECT_EQ(got.toggle_state, menu[i].checked ? 1 : 0);
            } else {
                EXPECT_EQ(got.toggle_type, "");
            }
        }
    };
    check_layout(nimbo_menu(false));

    // The shell rebuilds the whole menu after a toggle; the host sees the new state.
    ASSERT_TRUE(tray.tray->set_menu(nimbo_menu(true)));
    check_layout(nimbo_menu(true));

    // Shorter than the menu before it, so entries left over from the old one would show in the
    // count.
    fw::Menu other = {{fw::MenuItem::Kind::item, "save", "Save_As", true, false},
                      {fw::MenuItem::Kind::check, "x", "X", false, false}};
    ASSERT_TRUE(tray.tray->set_menu(other));
    auto entries = read_menu(host, item);
    ASSERT_EQ(entries.size(), 2u);
    // dbusmenu reads a single underscore as the mark of an access key, so a literal one has to be
    // sent doubled.
    EXPECT_EQ(entries[0].label, "Save__As") << "a literal underscore, not an access key";
    EXPECT_FALSE(entries[1].enabled);
    // An unchecked entry must send 0 explicitly, since a missing state would be read as -1.
    EXPECT_EQ(entries[1].toggle_state, 0);
}

TEST(StatusNotifierTray, ClicksAndMenuChoicesReachTheHandlers) {
    TrayHost host;
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));
    const std::string item = host.items[0];

    host.item_call(item, "Activate", g_variant_new("(ii)", 10, 20));
    // The answer to Activate may come before the handler has run, so the click is waited for.
    ASSERT_TRUE(iterate_until([&] { return tray.clicks.size() == 1; }));
    EXPECT_EQ(tray.clicks[0].kind, fw::TrayIconEventKind::click);
    EXPECT_EQ(tray.clicks[0].button, fw::MouseButton::left);
    EXPECT_TRUE(tray.clicks[0].released);

    host.item_call(item, "SecondaryActivate", g_variant_new("(ii)", 0, 0));
    host.item_call(item, "ContextMenu", g_variant_new("(ii)", 0, 0));
    // Both calls are waited for together; the positions checked below also fix their order, middle
    // before right.
    ASSERT_TRUE(iterate_until([&] { return tray.clicks.size() == 3; }));
    EXPECT_EQ(tray.clicks[1].button, fw::MouseButton::middle);
    EXPECT_EQ(tray.clicks[2].button, fw::MouseButton::right);
    EXPECT_TRUE(tray.chosen.empty());

    auto entries = read_menu(host, item);
    // Captures entries by reference, so after the list is read again further down it searches the
    // new layout.
    auto by_label = [&](const std::string& label) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.label == label; });
        EXPECT_NE(it, entries.end()) << label;
        // Reports a missing label and gives -1, so the end iterator is never read.
        return it == entries.end() ? -1 : it->id;
    };
    click_menu_entry(host, item, by_label("Sign Out"));
    ASSERT_TRUE(iterate_until([&] { return tray.chosen.size() == 1; }));
    EXPECT_EQ(tray.chosen[0], "extra:sign-out");

    // A choice whose handler replaces the menu, as every toggle does, and a choice from the new menu.
    tray.chosen.clear();
    click_menu_entry(host, item, by_label("Start Minimised"));
    ASSERT_TRUE(iterate_until([&] { return tray.chosen.size() == 1; }));
    EXPECT_EQ(tray.chosen[0], "start-minimised");
    // Replaced here, after the handler has recorded the choice and returned.
    ASSERT_TRUE(tray.tray->set_menu(nimbo_menu(true)));
    // Read again, because a replaced menu need not keep the ids of the old one.
    entries = read_menu(host, item);
    click_menu_entry(host, item, by_label("Quit"));
    ASSERT_TRUE(iterate_until([&] { return tray.chosen.size() == 2; }));
    EXPECT_EQ(tray.chosen[1], "quit");
    EXPECT_EQ(tray.clicks.size(), 3u) << "menu choices are not icon clicks";
}

TEST(StatusNotifierTray, TooltipChangesAreAnnounced) {
    TrayHost host;
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));
    ASSERT_TRUE(tray.tray->set_tooltip("Nimbo Reminders (offline)"));
    // The signal carries no text, so the test waits for it first and then reads the new value from
    // the properties, as a host would.
    ASSERT_TRUE(iterate_until([&] {
        auto& s = host.item_signals();
        return std::find(s.begin(), s.end(), "NewToolTip") != s.end();
    }));
    // The title follows the tooltip text, though only the tooltip was set.
    EXPECT_EQ(host.string_property(host.items[0], "Title"), "Nimbo Reminders (offline)");
    GVariant* tooltip = host.property(host.items[0], "ToolTip");
    ASSERT_TRUE(tooltip);
    const gchar* title = nullptr;
    g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    EXPECT_STREQ(title, "Nimbo Reminders (offline)");
    g_variant_unref(tooltip);
}

TEST(StatusNotifierTray, HidingTakesTheItemOffTheWatcherAndShowingBringsItBack) {
    TrayHost host;
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));

    ASSERT_TRUE(tray.tray->set_visible(false));
    // The host drops an entry here only when its bus name loses its owner, so reaching 0 shows
    // that hiding gives up the name.
    ASSERT_TRUE(host.wait_for_items(0)) << "the item stayed in the tray after it was hidden";
    auto& signals = host.item_signals();
    // Needs no wait of its own if the item announces Passive before it gives up the name, as the
    // bus keeps that order.
    EXPECT_NE(std::find(signals.begin(), signals.end(), "NewStatus Passive"), signals.end());

    ASSERT_TRUE(tray.tray->set_visible(true));
    ASSERT_TRUE(host.wait_for_items(1));
    EXPECT_EQ(host.string_property(host.items[0], "Status"), "Active");

    // Destroying the tray must take the item away just as hiding does, without a call to
    // set_visible first.
    tray.tray.reset();
    EXPECT_TRUE(host.wait_for_items(0)) << "a dropped tray left its item behind";
}

TEST(StatusNotifierTray, WithoutATrayHostItSaysSoAndRegistersWhenOneAppears) {
    // Capturing starts before the tray exists, so a line written during its creation is caught.
    testing::internal::CaptureStderr();
    RecordingTray tray;
    ASSERT_TRUE(tray.tray) << "the program keeps running without a tray host";
    // Lets the tray learn that no watcher is there before one is created; otherwise the new host
    // could take the first attempt and the late registration would go untested.
    settle_own_connection();

    TrayHost host;
    bool registered = host.wait_for_items(1);
    // Capturing ends before the assertion, so a failed registration does not leave stderr
    // redirected.
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(registered) << "the item did not register with a host that appeared later";
    const std::string line = "[tray] no system tray host; closing the window minimises it until a tray host shows the icon\n";
    // Compared whole: the line appears once, and the later registration adds nothing.
    EXPECT_EQ(log, line);

    // Clicks work as with a host present from the start.
    host.item_call(host.items[0], "Activate", g_variant_new("(ii)", 0, 0));
    EXPECT_TRUE(iterate_until([&] { return tray.clicks.size() == 1; }));
}

// Some hosts drop an item on their own; the item registers again instead of leaving the user without an icon,
// and while no host holds it the program knows its tray is out of reach.
TEST(StatusNotifierTray, AnItemTheHostDropsRegistersAgain) {
    TrayHost host;
    testing::internal::CaptureStderr();
    RecordingTray tray;
    ASSERT_TRUE(host.wait_for_items(1));
    // The host lists the item before its answer reaches the tray, so the tray's own view is waited
    // for separately.
    ASSERT_TRUE(iterate_until([] { return !fw::gtk::tray_icon_out_of_reach(); }));
    const std::string item = host.items[0];

    // The second round shows that recovery leaves the item ready to recover again.
    for (int round = 0; round < 2; ++round) {
        host.drop(item);
        // Checked before the new registration is awaited, because the state lasts only until the
        // host has the item back.
        EXPECT_TRUE(iterate_until([] { return fw::gtk::tray_icon_out_of_reach(); })) << "round " << round;
        ASSERT_TRUE(host.wait_for_items(1)) << "the dropped item did not register again, round " << round;
        // The item keeps its bus name, so the next round can drop it under the same string.
        EXPECT_EQ(host.items[0], item);
        EXPECT_TRUE(iterate_until([] { return !fw::gtk::tray_icon_out_of_reach(); })) << "round " << round;
    }
    // Two lines for each of the two rounds; the first registration, with a host present, writes
    // nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tray] the tray host dropped the icon; registering it again\n"
              "[tray] the tray icon is back on the tray host\n"
              "[tray] the tray host dropped the icon; registering it again\n"
              "[tray] the tray icon is back on the tray host\n");
}

TEST(StatusNotifierTray, AnIconWhosePixelsDoNotMatchItsSizeIsAnError) {
    fw::TrayOptions options;
    options.id = "main-tray";
    // 4 by 4 pixels in RGBA need 64 bytes, and 10 are given. The error comes back as a value with
    // its "tray icon: " prefix, and no host is needed to get it.
    options.icon = {4, 4, std::vector<std::uint8_t>(10)};
    auto created = fw::gtk::create_status_notifier_tray(options);
    ASSERT_FALSE(created);
    EXPECT_TRUE(created.error().starts_with("tray icon: ")) << created.error();
}
