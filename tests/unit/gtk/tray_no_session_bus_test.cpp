// Without any session bus the tray cannot be shown anywhere, yet the program must run on: the tray is
// created, its calls succeed, and one line says why no icon appears.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/gtk/gtk_facilities.h"

TEST(StatusNotifierTrayWithoutABus, StillWorksAndSaysWhy) {
    // Set before GLib first connects in this process; nothing listens there.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus-for-tray-test", 1);

    fw::TrayOptions options;
    options.id = "main-tray";
    options.icon = {1, 1, {0, 0, 0, 255}};
    options.tooltip = "Nimbo Reminders";
    options.menu = {{fw::MenuItem::Kind::item, "quit", "Quit", true, false}};
    testing::internal::CaptureStderr();
    auto tray = fw::gtk::create_status_notifier_tray(options);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_EQ((*tray)->id(), "main-tray");
    EXPECT_TRUE((*tray)->set_menu(options.menu));
    EXPECT_TRUE((*tray)->set_tooltip("Other"));
    EXPECT_TRUE((*tray)->set_visible(false));
    EXPECT_TRUE((*tray)->set_visible(true));
    EXPECT_TRUE(log.starts_with("[tray] session bus: ")) << log;
    EXPECT_TRUE(log.ends_with(
        "\n[tray] no system tray host; closing the window minimises it until a tray host shows the icon\n"))
        << log;
}
