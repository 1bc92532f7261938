#pragma once
// Desktop notifications as balloons of the application's tray icon (shown as notifications by Windows 10/11).
//
// Why the balloon and not a toast through the notification manager: a toast is a WinRT call that, for its click
// to reach the program once the toast sits in the action centre, needs a Start-menu shortcut carrying both the
// program's AppUserModelID and a registered COM activator; a copy run without the installer has neither, and the
// cross toolchain has no WinRT projection. The balloon needs nothing of that: Windows 10 and 11 show it as a
// notification attributed to the process's AppUserModelID (set at start, the same id as the installer's
// shortcut, so with the installer it carries the shortcut's name and icon; without it, the program's own), with
// the tray icon's image, and its click and its end come back to the icon's window. Its limits: one at a time per
// icon (a new one replaces the one shown), and none while the icon is hidden.
#include <functional>
#include <memory>
#include <string>

#include "framework/facilities.h"
#include "framework/win32/services/win32_tray.h"

namespace fw::win32 {

// `post` hands a task to the UI thread; `tray` finds the icon to speak through (nullptr when there is none).
std::shared_ptr<Notifier> make_balloon_notifier(std::function<bool(std::function<void()>)> post,
                                                std::function<std::shared_ptr<Win32Tray>()> tray);

// The pages' notifications on the desktop, on the UI thread: `show` returns a number for `withdraw`, and tells
// `events` whether the user clicked the notification or it went without a click.
struct DesktopAlerts {
    std::function<Result<unsigned>(const std::string& title, const std::string& body, BalloonEvents events)> show;
    std::function<void(unsigned number)> withdraw;
};

// Through the balloons of the tray icon `tray` finds, like the download notifications.
DesktopAlerts make_balloon_alerts(std::function<std::shared_ptr<Win32Tray>()> tray);

}  // namespace fw::win32
