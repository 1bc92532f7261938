#pragma once
// Desktop notifications as balloons of the application's tray icon (shown as notifications by Windows 10/11).
#include <functional>
#include <memory>

#include "framework/facilities.h"
#include "framework/win32/services/win32_tray.h"

namespace fw::win32 {

// `post` hands a task to the UI thread; `tray` finds the icon to speak through (nullptr when there is none).
std::shared_ptr<Notifier> make_balloon_notifier(std::function<bool(std::function<void()>)> post,
                                                std::function<std::shared_ptr<Win32Tray>()> tray);

}  // namespace fw::win32
