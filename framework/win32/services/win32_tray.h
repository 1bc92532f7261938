#pragma once
// The notification-area icon (Shell_NotifyIconW, version 4) with its menu and balloon notifications. Its owner is
// a hidden top-level window: only top-level windows hear "TaskbarCreated" when Explorer restarts, and the icon is
// added again then.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/result.h"
#include "framework/tray.h"
#include "framework/win32/window/win32_message_loop.h"

namespace fw::win32 {

// What became of a balloon: the user clicked it, or it went without a click (closed by the user, timed out, or
// replaced by the next balloon). At most one of the two is called, once, on the UI thread.
struct BalloonEvents {
    std::function<void()> clicked;
    std::function<void()> dismissed;
};

class Win32Tray : public TrayIcon {
public:
    // Shows a balloon (NIF_INFO; Windows 10/11 show it as a notification). UI thread.
    virtual Result<> balloon(const std::string& title, const std::string& body) = 0;
    // The same, telling `events` what became of it; returns the balloon's number for `withdraw_balloon`.
    virtual Result<unsigned> balloon(const std::string& title, const std::string& body, BalloonEvents events) = 0;
    // Takes the balloon away if it is still the one shown (its events are not called). UI thread.
    virtual void withdraw_balloon(unsigned number) = 0;
    // Takes the icon out of the notification area for good (at exit). UI thread.
    virtual void remove() = 0;
    virtual HWND owner() const = 0;
};

// UI thread.
Result<std::shared_ptr<Win32Tray>> create_tray_icon(const TrayOptions& options, MessageLoop& loop);

// A 32-bit icon from RGBA pixels (straight alpha).
Result<HICON> icon_from_rgba(const Icon& icon);

// The message the icon sends to its owner (the callback message of version 4).
inline constexpr UINT kTrayCallback = WM_APP + 2;

}  // namespace fw::win32
