/*
 * Keeps one notification-area icon alive through a hidden owner window and turns the shell's
 * messages to that window into callbacks. Creation builds the icon image, makes the window and
 * adds the icon. From then on the window procedure finds the object through the window's user data
 * and routes menu choices, mouse events, balloon outcomes and Explorer restarts. The setters may
 * be called from another thread and are then posted to the message loop, while the balloon calls
 * and `remove` act directly and need the UI thread. What was asked for and what is shown are
 * tracked apart, so the icon can be added again from the stored options.
 */
#include "framework/win32/services/win32_tray.h"

// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>
// clang-format on

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "framework/guard.h"
#include "framework/win32/system/win32_text.h"

namespace fw::win32 {

namespace {

constexpr const wchar_t* kOwnerClass = L"NimboFrameworkTray";
constexpr UINT kIconId = 1;

// Copies as much of `text` as fits, always terminated; never splits a surrogate pair.
template <std::size_t N>
void copy_text(wchar_t (&target)[N], const std::string& text) {
    std::wstring wide = widen(text);
    // One place is kept for the terminator: with N = 64 a text of 63 units is copied whole, and a
    // longer one is cut to 63.
    std::size_t length = wide.size() < N ? wide.size() : N - 1;
    // Only a cut text can lose half a pair. If unit 62 of a longer text is a high surrogate, its
    // partner falls outside, so 62 units are copied.
    if (length > 0 && length < wide.size() && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) --length;
    std::wmemcpy(target, wide.data(), length);
    target[length] = L'\0';
}

// Must be owned by a `shared_ptr`, since `on_ui` calls `shared_from_this`. The message loop is
// held by reference and has to outlive the object, whose destructor still asks it for its thread.
class Tray final : public Win32Tray, public std::enable_shared_from_this<Tray> {
public:
    Tray(const TrayOptions& options, MessageLoop& loop) : options_(options), loop_(loop) {}

    ~Tray() override {
        // The icon goes first, because the shell identifies it by the owner window. The window's
        // pointer to this object is cleared next, so that messages sent while the window is
        // destroyed get the default handling.
        remove();
        if (owner_) {
            ::SetWindowLongPtrW(owner_, GWLP_USERDATA, 0);
            if (loop_.is_loop_thread()) ::DestroyWindow(owner_);
        }
        if (icon_) ::DestroyIcon(icon_);
    }

    // Called once, right after construction. On failure nothing is undone here: the destructor
    // releases whatever was already made.
    Result<> open() {
        // The window class is shared by all trays in the process, so it is registered once, and
        // the result, good or bad, holds for later trays.
        static const bool registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = &Tray::procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = kOwnerClass;
            return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        }();
        if (!registered) return error("RegisterClassEx");
        // The shell broadcasts this message under a number that is only known at run time, so
        // `handle` compares against the field and not a constant.
        taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
        auto icon = icon_from_rgba(options_.icon);
        if (!icon) return fail("tray " + options_.id + ": " + icon.error());
        icon_ = *icon;
        // Never shown; WS_EX_TOOLWINDOW keeps it off the taskbar.
        owner_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), this);
        if (!owner_) return error("CreateWindowEx");
        return add();
    }

    std::string id() const override { return options_.id; }
    HWND owner() const override { return owner_; }

    // Only stores the items. The popup is built from them each time it opens, so a change shows at
    // the next opening.
    Result<> set_menu(Menu menu) override {
        return on_ui([menu = std::move(menu)](Tray& self) mutable -> Result<> {
            self.options_.menu = std::move(menu);
            return {};
        });
    }

    Result<> set_tooltip(const std::string& text) override {
        return on_ui([text](Tray& self) -> Result<> {
            self.options_.tooltip = text;
            // While hidden there is no icon to modify; the stored text is used when `add` runs.
            if (!self.shown_) return {};
            NOTIFYICONDATAW data = self.base();
            // Under version 4 the shell leaves out the standard tooltip unless NIF_SHOWTIP is
            // given, so it goes with each tip.
            data.uFlags = NIF_TIP | NIF_SHOWTIP;
            copy_text(data.szTip, text);
            return self.notify(NIM_MODIFY, data, "tooltip");
        });
    }

    Result<> set_visible(bool visible) override {
        return on_ui([visible](Tray& self) -> Result<> {
            // Recorded before the comparison, so the wish is kept even when nothing changes now or
            // when adding fails; an Explorer restart goes by it.
            self.wanted_ = visible;
            if (visible == self.shown_) return {};
            if (visible) return self.add();
            self.remove();
            return {};
        });
    }

    Result<> balloon(const std::string& title, const std::string& body) override {
        auto shown = balloon(title, body, {});
        if (!shown) return fail(shown.error());
        return {};
    }

    // The first balloon gets number 1, and each one the shell accepts gets the next. A refused one
    // uses up no number, and neither of its events is called.
    Result<unsigned> balloon(const std::string& title, const std::string& body, BalloonEvents events) override {
        if (!shown_) return fail("notify: the tray icon is hidden");
        // The notification area shows one balloon per icon: this one replaces the one shown before.
        balloon_gone(false);
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_INFO;
        copy_text(data.szInfoTitle, title);
        copy_text(data.szInfo, body);
        // The application's own icon beside the texts; the generic information sign only without one.
        data.dwInfoFlags = icon_ ? NIIF_USER | NIIF_LARGE_ICON : NIIF_INFO;
        data.hBalloonIcon = icon_;
        if (auto done = notify(NIM_MODIFY, data, "notify"); !done) return fail(done.error());
        // Stored only now, after the previous balloon's `dismissed` has been called and the shell
        // has accepted the new text.
        balloon_events_ = std::move(events);
        return ++balloon_number_;
    }

    void withdraw_balloon(unsigned number) override {
        // A stale number must not take away a newer balloon: after balloons 1 and 2, withdrawing 1
        // does nothing.
        if (number != balloon_number_ || !shown_) return;
        // Dropped before the shell is told, so that a hide or timeout message that follows finds
        // nothing to call.
        balloon_events_ = {};
        // An empty text takes the balloon away.
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_INFO;
        (void)notify(NIM_MODIFY, data, "withdraw notification");
    }

    void remove() override {
        // Makes a second call harmless; the destructor calls this again after an explicit removal.
        if (!shown_) return;
        NOTIFYICONDATAW data = base();
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        shown_ = false;
    }

private:
    Result<> error(const char* what) const {
        return fail("tray " + options_.id + ": " + what + " failed (" + std::to_string(::GetLastError()) + ")");
    }

    // The shell recognises the icon by the window and id together, so every call starts from this
    // same pair.
    NOTIFYICONDATAW base() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = owner_;
        data.uID = kIconId;
        return data;
    }

    Result<> notify(DWORD action, NOTIFYICONDATAW& data, const char* what) {
        if (!::Shell_NotifyIconW(action, &data)) return fail("tray " + options_.id + ": " + what + " failed");
        return {};
    }

    Result<> add() {
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = kTrayCallback;
        data.hIcon = icon_;
        copy_text(data.szTip, options_.tooltip);
        if (auto added = notify(NIM_ADD, data, "adding the icon"); !added) return added;
        // Set as soon as the shell has the icon, before the version call, so that `remove` still
        // takes it out if that call fails.
        shown_ = true;
        // The version belongs to the icon just added and has to be set again after each add.
        // `handle` reads wParam and lParam in the layout of version 4.
        data.uVersion = NOTIFYICON_VERSION_4;
        return notify(NIM_SETVERSION, data, "setting the icon's version");
    }

    // On the loop's thread the action runs at once and its result is returned. From another thread
    // success means only that it was queued, and a later failure is dropped. The shared pointer in
    // the task keeps the tray alive until it has run.
    template <class Action>
    Result<> on_ui(Action action) {
        if (loop_.is_loop_thread()) return action(*this);
        auto self = shared_from_this();
        if (!loop_.post([self, action]() mutable { (void)action(*self); })) {
            return fail("tray " + options_.id + ": the program is ending");
        }
        return {};
    }

    // Right click (or the menu key): the menu at the icon. The owner comes to the foreground first, or the menu
    // would not close when the user clicks elsewhere.
    void open_menu(int x, int y) {
        HMENU menu = ::CreatePopupMenu();
        if (!menu) return;
        // The map outlives the popup because the choice arrives as a message after it closes. It
        // is therefore cleared at the next opening, not at the end of this one.
        commands_.clear();
        // Numbers start at 1 and separators take none: for Open, separator, Quit the commands are
        // 1 and 2.
        UINT command = 1;
        for (const auto& item : options_.menu) {
            if (item.kind == MenuItem::Kind::separator) {
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            UINT flags = MF_STRING;
            if (!item.enabled) flags |= MF_GRAYED;
            if (item.kind == MenuItem::Kind::check && item.checked) flags |= MF_CHECKED;
            const std::wstring label = widen(item.label);
            ::AppendMenuW(menu, flags, command, label.c_str());
            commands_[command++] = item.id;
        }
        ::SetForegroundWindow(owner_);
        // Follows the user's setting for the side on which menus drop.
        const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        // The choice arrives as WM_COMMAND once the menu has closed.
        ::TrackPopupMenuEx(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, x, y, owner_, nullptr);
        ::PostMessageW(owner_, WM_NULL, 0, 0);
        ::DestroyMenu(menu);
    }

    void icon_event(TrayIconEventKind kind, MouseButton button, bool released) {
        if (options_.on_icon) options_.on_icon(TrayIconEvent{kind, button, released});
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        }
        // Null for messages that arrive before WM_NCCREATE and after the destructor has cleared
        // it; those get the default handling.
        auto* self = reinterpret_cast<Tray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
        return guarded(
            "[win32] tray", [&] { return self->handle(window, message, wparam, lparam); }, LRESULT{0});
    }

    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The second test matters if registering the message failed: the field is then 0, which
        // equals WM_NULL, and `open_menu` posts that message to this window.
        if (message == taskbar_created_ && taskbar_created_) {
            // Explorer started again with an empty notification area.
            shown_ = false;
            // An icon the caller had hidden stays hidden after the restart.
            if (wanted_) (void)add();
            return 0;
        }
        // A high word of 0 marks a menu choice; the low word is the number given out in
        // `open_menu`. A number not in the map is ignored.
        if (message == WM_COMMAND && HIWORD(wparam) == 0) {
            auto found = commands_.find(LOWORD(wparam));
            if (found != commands_.end() && options_.on_menu) options_.on_menu(found->second);
            return 0;
        }
        if (message != kTrayCallback) return ::DefWindowProcW(window, message, wparam, lparam);
        // Version 4: the event in the low word of lParam, the anchor point in wParam.
        const int x = GET_X_LPARAM(wparam), y = GET_Y_LPARAM(wparam);
        switch (LOWORD(lparam)) {
            case WM_LBUTTONDOWN:
                icon_event(TrayIconEventKind::click, MouseButton::left, false);
                break;
            case WM_LBUTTONUP:
                icon_event(TrayIconEventKind::click, MouseButton::left, true);
                // The event goes out first, so a menu set directly by its callback is already the
                // one that opens.
                if (options_.menu_on_left_click) open_menu(x, y);
                break;
            case WM_LBUTTONDBLCLK:
                icon_event(TrayIconEventKind::double_click, MouseButton::left, true);
                break;
            case NIN_KEYSELECT:  // Enter or Space on the icon: as a left click
                icon_event(TrayIconEventKind::click, MouseButton::left, true);
                break;
            case WM_RBUTTONDOWN:
                icon_event(TrayIconEventKind::click, MouseButton::right, false);
                break;
            case WM_RBUTTONUP:
                // Opens no menu here: the shell sends WM_CONTEXTMENU as well, and the menu would
                // come up twice.
                icon_event(TrayIconEventKind::click, MouseButton::right, true);
                break;
            case WM_MBUTTONUP:
                icon_event(TrayIconEventKind::click, MouseButton::middle, true);
                break;
            case WM_CONTEXTMENU:  // after a right click, and from the keyboard
                open_menu(x, y);
                break;
            case WM_MOUSEMOVE:
                // A move has no button; left and not released are only fillers.
                icon_event(TrayIconEventKind::move, MouseButton::left, false);
                break;
            case NIN_BALLOONUSERCLICK:
                balloon_gone(true);
                break;
            case NIN_BALLOONTIMEOUT:  // closed by the user or timed out
            case NIN_BALLOONHIDE:     // the icon went
                balloon_gone(false);
                break;
            default:
                break;
        }
        return 0;
    }

    TrayOptions options_;
    MessageLoop& loop_;
    HWND owner_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    // Whether the shell has the icon, as far as this object knows.
    bool shown_ = false;
    // Whether the caller wants it shown. True from the start, as `open` adds the icon at once.
    bool wanted_ = true;
    std::map<UINT, std::string> commands_;  // of the menu shown last
    BalloonEvents balloon_events_;            // of the balloon shown now
    unsigned balloon_number_ = 0;

    void balloon_gone(bool clicked) {
        // The events are moved out before either is called. That makes the outcome reach the
        // caller at most once, and a callback that shows a new balloon doesn't have its events
        // wiped on return.
        auto events = std::exchange(balloon_events_, {});
        auto& tell = clicked ? events.clicked : events.dismissed;
        if (tell) tell();
    }
};

}  // namespace

// The caller owns the icon returned and frees it with DestroyIcon, as the tray's destructor does.
// Sides from 1 to 1024 are accepted, with exactly four bytes per pixel.
Result<HICON> icon_from_rgba(const Icon& icon) {
    const std::size_t pixels = static_cast<std::size_t>(icon.width) * icon.height;
    if (icon.width == 0 || icon.height == 0 || icon.width > 1024 || icon.height > 1024) return fail("icon: bad size");
    if (icon.rgba.size() != pixels * 4) return fail("icon: pixel data does not match the size");
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(icon.width);
    header.bV5Height = -static_cast<LONG>(icon.height);  // top-down, as the pixels come
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // As little-endian 32-bit values these masks put the bytes in memory in the order blue, green,
    // red, alpha, which the copy below has to match.
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour || !bits) return fail("icon: CreateDIBSection failed");
    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::size_t i = 0; i < pixels; ++i) {  // RGBA to BGRA
        // Red and blue change places: the bytes 10 20 30 255 become 30 20 10 255.
        out[i * 4] = icon.rgba[i * 4 + 2];
        out[i * 4 + 1] = icon.rgba[i * 4 + 1];
        out[i * 4 + 2] = icon.rgba[i * 4];
        out[i * 4 + 3] = icon.rgba[i * 4 + 3];
    }
    // The AND mask is all zero: the alpha channel alone decides what shows. Its rows are whole 16-bit words.
    const std::vector<std::uint8_t> zeros(((icon.width + 15) / 16) * 2 * icon.height, 0);
    // One bit per pixel, with rows rounded up to 16 bits: a width of 17 takes 4 bytes a row, a
    // width of 16 takes 2.
    HBITMAP mask = ::CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, zeros.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    // The icon gets its own copies of both bitmaps, so they are deleted afterwards whether or not
    // it was made.
    HICON made = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    if (mask) ::DeleteObject(mask);
    if (!made) return fail("icon: CreateIconIndirect failed");
    return made;
}

Result<std::shared_ptr<Win32Tray>> create_tray_icon(const TrayOptions& options, MessageLoop& loop) {
    // A window's messages go to the thread that created it, so the owner window has to be made on
    // the thread that runs the loop.
    if (!loop.is_loop_thread()) return fail("tray " + options.id + ": created off the UI thread");
    auto tray = std::make_shared<Tray>(options, loop);
    // When opening fails the last reference is dropped on return, and the destructor cleans up
    // what was made.
    if (auto opened = tray->open(); !opened) return fail(opened.error());
    return std::shared_ptr<Win32Tray>(tray);
}

}  // namespace fw::win32
