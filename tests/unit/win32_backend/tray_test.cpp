// The tray icon against Wine's notification area: added, changed, clicked and its menu chosen by the messages the
// shell sends, added again when the taskbar is created anew, hidden, removed; balloons.
// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/win32/services/win32_notifier.h"
#include "framework/win32/services/win32_tray.h"
#include "framework/win32/window/win32_message_loop.h"

namespace {

using fw::MenuItem;
using fw::win32::kTrayCallback;

fw::Icon test_icon() {
    fw::Icon icon{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i) icon.rgba.insert(icon.rgba.end(), {0x20, 0x80, 0xE0, 0xFF});
    return icon;
}

// Whether the shell knows the icon: a change is accepted only for an icon it holds.
bool shell_has_icon(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    return ::Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

struct MenuLine {
    std::wstring label;
    bool checked = false, disabled = false, separator = false;
    UINT id = 0;
};

struct Fixture {
    std::unique_ptr<fw::win32::MessageLoop> loop;
    std::vector<fw::TrayIconEvent> icon_events;
    std::vector<std::string> chosen;
    fw::TrayOptions options;

    Fixture() {
        auto made = fw::win32::MessageLoop::create(L"NimboTestTray", {});
        EXPECT_TRUE(made);
        loop = std::move(*made);
        options.id = "main-tray";
        options.icon = test_icon();
        options.tooltip = "Nimbo Reminders";
        options.menu_on_left_click = false;
        options.menu = {MenuItem{MenuItem::Kind::item, "show", "Show Nimbo", true, false}, MenuItem::separator(),
                        MenuItem{MenuItem::Kind::check, "always-on-top", "Always on Top", true, false},
                        MenuItem{MenuItem::Kind::check, "start-minimised", "Start Minimised", true, true},
                        MenuItem{MenuItem::Kind::item, "version", "Version 2.0.7", false, false}};
        options.on_icon = [this](const fw::TrayIconEvent& event) { icon_events.push_back(event); };
        options.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    }

    void pump() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
};

TEST(Win32Tray, AddedChangedHiddenAndRemovedInTheNotificationArea) {
    Fixture ui;
    auto tray = fw::win32::create_tray_icon(ui.options, *ui.loop);
    ASSERT_TRUE(tray) << tray.error();
    HWND owner = (*tray)->owner();
    // A top-level owner (a message-only window would never hear TaskbarCreated), never shown.
    EXPECT_EQ(::GetAncestor(owner, GA_PARENT), ::GetDesktopWindow());
    EXPECT_FALSE(::IsWindowVisible(owner));
    EXPECT_TRUE(shell_has_icon(owner));
    EXPECT_TRUE((*tray)->set_tooltip(std::string(300, 'x')));  // longer than the shell takes: cut, not refused
    EXPECT_TRUE((*tray)->balloon("Nimbo Reminders download complete", "a.txt saved to Downloads"));

    ASSERT_TRUE((*tray)->set_visible(false));
    EXPECT_FALSE(shell_has_icon(owner));
    EXPECT_FALSE((*tray)->balloon("t", "b"));  // no icon, no balloon
    ASSERT_TRUE((*tray)->set_visible(true));
    EXPECT_TRUE(shell_has_icon(owner));

    // Explorer restarted: the notification area is empty and the taskbar announces itself.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof gone;
    gone.hWnd = owner;
    gone.uID = 1;
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
    EXPECT_FALSE(shell_has_icon(owner));
    ::SendMessageW(owner, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(shell_has_icon(owner));

    (*tray)->remove();
    EXPECT_FALSE(shell_has_icon(owner));
}

TEST(Win32Tray, ClicksBecomeIconEventsInVersion4Form) {
    Fixture ui;
    auto tray = fw::win32::create_tray_icon(ui.options, *ui.loop);
    ASSERT_TRUE(tray) << tray.error();
    HWND owner = (*tray)->owner();
    const WPARAM anchor = MAKEWPARAM(100, 200);
    for (UINT event : {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP}) {
        ::SendMessageW(owner, kTrayCallback, anchor, MAKELPARAM(event, 1));
    }
    using K = fw::TrayIconEventKind;
    using B = fw::MouseButton;
    struct Expected {
        K kind;
        B button;
        bool released;
    };
    const std::vector<Expected> expected{{K::click, B::left, false},
                                         {K::click, B::left, true},
                                         {K::double_click, B::left, true},
                                         {K::click, B::right, false},
                                         {K::click, B::right, true}};
    ASSERT_EQ(ui.icon_events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ui.icon_events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(ui.icon_events[i].button, expected[i].button) << i;
        EXPECT_EQ(ui.icon_events[i].released, expected[i].released) << i;
    }
}

TEST(Win32Tray, TheContextMenuShowsTheMenuAndAChoiceReachesTheHandler) {
    Fixture ui;
    auto tray = fw::win32::create_tray_icon(ui.options, *ui.loop);
    ASSERT_TRUE(tray) << tray.error();
    HWND owner = (*tray)->owner();

    // The user: waits for the popup menu, reads it, and picks "Start Minimised" as the menu would report it.
    std::vector<MenuLine> lines;
    std::atomic<bool> seen = false;
    std::thread user([&] {
        const ULONGLONG deadline = ::GetTickCount64() + 20000;
        HWND popup = nullptr;
        while (!popup && ::GetTickCount64() < deadline) {
            popup = ::FindWindowW(L"#32768", nullptr);
            if (!popup || !::IsWindowVisible(popup)) {
                popup = nullptr;
                ::Sleep(20);
            }
        }
        if (!popup) {
            ui.loop->post([] { ::EndMenu(); });
            return;
        }
        auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
        for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STATE | MIIM_FTYPE | MIIM_ID | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 128;
            ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            lines.push_back({text, (info.fState & MFS_CHECKED) != 0, (info.fState & MFS_DISABLED) != 0,
                             (info.fType & MFT_SEPARATOR) != 0, info.wID});
        }
        seen = true;
        UINT pick = 0;
        for (const auto& line : lines)
            if (line.label == L"Start Minimised") pick = line.id;
        // Closing the menu on its own thread, then the command it sends for the chosen entry.
        ui.loop->post([owner, pick] {
            ::EndMenu();
            ::PostMessageW(owner, WM_COMMAND, MAKEWPARAM(pick, 0), 0);
        });
    });
    // A right click ends in WM_CONTEXTMENU; the menu runs here, on the icon's thread, until it closes.
    ::SendMessageW(owner, kTrayCallback, MAKEWPARAM(50, 60), MAKELPARAM(WM_CONTEXTMENU, 1));
    user.join();
    for (int i = 0; i < 20 && ui.chosen.empty(); ++i) {
        ui.loop->run_messages_until([] { return false; }, std::chrono::milliseconds(10));
        ui.pump();
    }
    ASSERT_TRUE(seen);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].label, L"Show Nimbo");
    EXPECT_TRUE(lines[1].separator);
    EXPECT_FALSE(lines[2].checked);
    EXPECT_TRUE(lines[3].checked);
    EXPECT_TRUE(lines[4].disabled);
    EXPECT_FALSE(lines[0].disabled);
    EXPECT_EQ(ui.chosen, std::vector<std::string>{"start-minimised"});
    // A command that no entry had is ignored.
    ::SendMessageW(owner, WM_COMMAND, MAKEWPARAM(999, 0), 0);
    EXPECT_EQ(ui.chosen.size(), 1u);
}

TEST(Win32Tray, NotificationsGoThroughTheIconOnTheUiThread) {
    Fixture ui;
    std::shared_ptr<fw::win32::Win32Tray> icon;
    auto notifier = fw::win32::make_balloon_notifier(
        [&](std::function<void()> task) { return ui.loop->post(std::move(task)); }, [&] { return icon; });
    EXPECT_FALSE(notifier->notify("t", "b"));  // no icon yet
    auto tray = fw::win32::create_tray_icon(ui.options, *ui.loop);
    ASSERT_TRUE(tray) << tray.error();
    icon = *tray;
    EXPECT_TRUE(notifier->notify("Nimbo Reminders download failed", "Could not download a.txt"));
    ui.loop->post([&] { ui.loop->quit(0); });
    EXPECT_EQ(ui.loop->run(), 0);
    EXPECT_FALSE(notifier->notify("t", "b"));  // the loop has ended
}

// What the shell reports of a balloon (version 4: the event in lParam's low word) reaches the balloon shown now:
// a click, or its end without one; a newer balloon ends the one before it, and a withdrawn one hears nothing.
TEST(Win32Tray, ABalloonHearsItsClickOrItsEndOnce) {
    Fixture ui;
    auto tray = fw::win32::create_tray_icon(ui.options, *ui.loop);
    ASSERT_TRUE(tray) << tray.error();
    HWND owner = (*tray)->owner();
    std::vector<std::string> heard;
    auto events = [&](std::string name) {
        return fw::win32::BalloonEvents{[&heard, name] { heard.push_back(name + " clicked"); },
                                        [&heard, name] { heard.push_back(name + " dismissed"); }};
    };
    auto shell_says = [&](UINT event) { ::SendMessageW(owner, fw::win32::kTrayCallback, 0, MAKELPARAM(event, 1)); };

    auto first = (*tray)->balloon("Call Ada", "at 10:00", events("first"));
    ASSERT_TRUE(first) << first.error();
    shell_says(NIN_BALLOONUSERCLICK);
    shell_says(NIN_BALLOONTIMEOUT);  // after the click: nothing more for it
    auto second = (*tray)->balloon("Pay rent", "", events("second"));
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(*second, *first);
    auto third = (*tray)->balloon("Water plants", "", events("third"));  // replaces the second
    ASSERT_TRUE(third) << third.error();
    (*tray)->withdraw_balloon(*second);  // no longer shown: the third stays
    shell_says(NIN_BALLOONTIMEOUT);
    auto fourth = (*tray)->balloon("Call Bob", "", events("fourth"));
    ASSERT_TRUE(fourth) << fourth.error();
    (*tray)->withdraw_balloon(*fourth);
    shell_says(NIN_BALLOONHIDE);
    EXPECT_EQ(heard, (std::vector<std::string>{"first clicked", "second dismissed", "third dismissed"}));
}

TEST(Win32Tray, IconsFromPixelsAreCheckedFirst) {
    EXPECT_FALSE(fw::win32::icon_from_rgba(fw::Icon{16, 16, std::vector<std::uint8_t>(10)}));
    EXPECT_FALSE(fw::win32::icon_from_rgba(fw::Icon{0, 16, {}}));
    auto made = fw::win32::icon_from_rgba(test_icon());
    ASSERT_TRUE(made) << made.error();
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(*made, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 16);
    EXPECT_EQ(bitmap.bmBitsPixel, 32);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(*made);
}

}  // namespace
