// The find bar's windows: a child window of the main window with a text field, the count, and three buttons.
#include "framework/win32/window/win32_find_bar.h"

// clang-format off
#include <commctrl.h>
#include <uxtheme.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <utility>

#include "framework/guard.h"
#include "framework/win32/services/win32_appearance.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/window/win32_keys.h"

namespace fw::win32 {

namespace {

constexpr const wchar_t* kBarClass = L"NimboFindBar";
constexpr UINT_PTR kSubclass = 0x4e46;  // one subclass of ours per window: the parent's and the text field's
// These ids come back in the low word of WM_COMMAND. The count has id 0 and the text field id 1,
// so the buttons start at 2.
constexpr WORD kPrevious = 2, kNext = 3, kClose = 4;
// The dark theme's colours: those of the system's own dark controls.
constexpr COLORREF kDarkBackground = RGB(43, 43, 43), kDarkText = RGB(240, 240, 240);
// The bar's size and margin at 96 DPI.
constexpr int kWidth = 372, kHeight = 34, kMargin = 16;

// MulDiv rounds to the nearest pixel: the height 34 at 144 DPI is 34 * 144 / 96 = 51. A DPI of 0,
// which an invalid window gives, counts as 96.
int scaled(int value, HWND window) {
    UINT dpi = ::GetDpiForWindow(window);
    return ::MulDiv(value, dpi ? static_cast<int>(dpi) : 96, 96);
}

// A control's WM_KILLFOCUS: the focus goes away from its window (hidden, another program made active) rather than
// to another window of it (the page, another control of the bar).
bool leaves_window(HWND control, WPARAM to) {
    // GA_ROOT climbs to the top-level window, so two controls of the bar, or the bar and its
    // parent, have the same root. A null `to` means that no window is named as taking the focus.
    HWND next = reinterpret_cast<HWND>(to);
    return !next || ::GetAncestor(next, GA_ROOT) != ::GetAncestor(control, GA_ROOT);
}

}  // namespace

std::string find_count_text(bool has_text, int matches, int active) {
    if (!has_text) return "";
    if (matches <= 0) return "No matches";
    // An active number outside 1 to `matches` falls through to the plain count: 3 of 7 gives "3 of
    // 7", while 0 or 9 of 7 gives "7 matches".
    if (active > 0 && active <= matches) return std::to_string(active) + " of " + std::to_string(matches);
    return matches == 1 ? "1 match" : std::to_string(matches) + " matches";
}

std::unique_ptr<FindBar> FindBar::create(HWND parent, FindBarActions actions) {
    std::unique_ptr<FindBar> bar(new FindBar(parent, std::move(actions)));
    // The error code is read while the half-made bar still exists; returning destroys it, and the
    // clean-up calls of the destructor could replace the code.
    if (!bar->make()) {
        std::fprintf(stderr, "[win32] find bar not made (%lu)\n", ::GetLastError());
        return nullptr;
    }
    return bar;
}

bool FindBar::register_class() {
    // The static runs the registration once per process and keeps its outcome, failure included,
    // so later bars reuse the class without registering it again. A class that already exists
    // counts as success.
    static const bool registered = [] {
        WNDCLASSEXW bar_class{};
        bar_class.cbSize = sizeof bar_class;
        bar_class.lpfnWndProc = &FindBar::bar_procedure;
        bar_class.hInstance = ::GetModuleHandleW(nullptr);
        bar_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Windows takes a system colour index plus one in place of a brush. This is the light
        // background; in the dark theme WM_ERASEBKGND paints over the class's choice.
        bar_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        bar_class.lpszClassName = kBarClass;
        return ::RegisterClassExW(&bar_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Any step that fails returns false at once and leaves what was made so far to the destructor,
// which checks each handle before it uses it.
bool FindBar::make() {
    if (!register_class()) return false;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    // Without WS_VISIBLE the bar starts hidden, and its size stays zero until place(). The link is
    // stored only once the window exists, so messages sent during creation find no bar and get the
    // default handling.
    bar_ = ::CreateWindowExW(0, kBarClass, L"Find in page", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, 0,
                             0, 0, 0, parent_, nullptr, instance, nullptr);
    if (!bar_) return false;
    ::SetWindowLongPtrW(bar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(link_));

    auto control = [&](DWORD extended, const wchar_t* type, const wchar_t* text, DWORD style, WORD id) {
        return ::CreateWindowExW(extended, type, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, bar_,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance, nullptr);
    };
    entry_ = control(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, 1);
    count_ = control(0, L"STATIC", L"", SS_CENTERIMAGE | SS_CENTER | SS_NOPREFIX, 0);
    // The order matters: layout() pairs these entries with its table of positions, tab_from()
    // picks the buttons by index, and the loops over the buttons start at 2.
    controls_ = {entry_, count_, control(0, L"BUTTON", L"\u25B2", WS_TABSTOP | BS_PUSHBUTTON, kPrevious),
                 control(0, L"BUTTON", L"\u25BC", WS_TABSTOP | BS_PUSHBUTTON, kNext),
                 control(0, L"BUTTON", L"\u2715", WS_TABSTOP | BS_PUSHBUTTON, kClose)};
    for (HWND made : controls_)
        if (!made) return false;
    ::SendMessageW(entry_, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(L"Find in page"));

    // The text field's keys come to the bar first; the parent's size moves the bar with its corner.
    dark_brush_ = ::CreateSolidBrush(kDarkBackground);
    // The brush has to exist by now, because set_dark() stays light without one.
    set_dark(app_theme_is_dark());
    const auto link = reinterpret_cast<DWORD_PTR>(link_);
    // Starting at 2 skips the text field, which gets a procedure of its own below, and the count,
    // which takes no keys.
    for (std::size_t i = 2; i < controls_.size(); ++i)
        if (!::SetWindowSubclass(controls_[i], &FindBar::button_procedure, kSubclass, link)) return false;
    return ::SetWindowSubclass(entry_, &FindBar::entry_procedure, kSubclass, link) &&
           ::SetWindowSubclass(parent_, &FindBar::parent_procedure, kSubclass, link);
}

FindBar::~FindBar() {
    // Emptied before anything is taken down: messages that the windows get while they are being
    // destroyed then find no bar and go to the default handling.
    link_->bar = nullptr;
    // The windows of another thread stay as they are (they then find no bar); windows already gone hold nothing.
    if (::IsWindow(parent_) && ::GetWindowThreadProcessId(parent_, nullptr) != ::GetCurrentThreadId()) return;
    // A subclass is identified by its procedure and id together, so each removal repeats the pair
    // that make() installed. Windows may already be gone here, as destroying the parent destroys
    // its children too.
    if (::IsWindow(parent_)) ::RemoveWindowSubclass(parent_, &FindBar::parent_procedure, kSubclass);
    if (entry_ && ::IsWindow(entry_)) ::RemoveWindowSubclass(entry_, &FindBar::entry_procedure, kSubclass);
    for (std::size_t i = 2; i < controls_.size(); ++i)
        if (controls_[i] && ::IsWindow(controls_[i]))
            ::RemoveWindowSubclass(controls_[i], &FindBar::button_procedure, kSubclass);
    if (bar_ && ::IsWindow(bar_)) {
        ::SetWindowLongPtrW(bar_, GWLP_USERDATA, 0);
        ::DestroyWindow(bar_);
    }
    // WM_SETFONT does not hand the font over to the controls, so the bar deletes it, and only
    // after the windows that draw with it are gone.
    if (font_) ::DeleteObject(font_);
    if (dark_brush_) ::DeleteObject(dark_brush_);
    // Freed last, since the window and the subclasses held its address as their data.
    delete link_;
}

void FindBar::layout() {
    const UINT dpi = ::GetDpiForWindow(parent_) ? ::GetDpiForWindow(parent_) : 96;
    // place() comes here on every resize of the parent while the bar is open; only a new DPI needs
    // new positions and a new font. The field starts at 0, so the first call always goes on.
    if (dpi == laid_out_for_) return;
    laid_out_for_ = dpi;
    // The message font at the monitor's DPI, as the system's own controls use it.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = ::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                     ? ::CreateFontIndirectW(&metrics.lfMessageFont)
                     : nullptr;
    // Where each control sits at 96 DPI: the text field, the count, previous, next, close.
    static constexpr int left[] = {6, 210, 288, 314, 340}, width[] = {200, 76, 24, 24, 24};
    // Control positions count from inside the border, hence the 1 taken off. At 96 DPI the top is
    // (34 - 24) / 2 - 1 = 4; at 144 DPI it is (51 - 36) / 2 - 1 = 6 after integer division.
    const int height = scaled(24, parent_), top = (scaled(kHeight, parent_) - height) / 2 - 1;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        ::SetWindowPos(controls_[i], nullptr, scaled(left[i], parent_), top, scaled(width[i], parent_), height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(controls_[i], WM_SETFONT,
                       reinterpret_cast<WPARAM>(font ? font : ::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    }
    // The old font goes only after every control has been given the new one, so no control is left
    // drawing with a deleted font.
    if (font_) ::DeleteObject(font_);
    font_ = font;
}

void FindBar::place() {
    layout();
    RECT area{};
    ::GetClientRect(parent_, &area);
    // In a client area of 1000 by 700 at 96 DPI the bar lands at x = 1000 - 372 - 16 = 612 and y =
    // 700 - 34 - 16 = 650. In a smaller area the position stops at 0, which keeps the text field's
    // end in view.
    const int width = scaled(kWidth, parent_), height = scaled(kHeight, parent_), margin = scaled(kMargin, parent_);
    ::SetWindowPos(bar_, HWND_TOP, std::max(0, static_cast<int>(area.right) - width - margin),
                   std::max(0, static_cast<int>(area.bottom) - height - margin), width, height, SWP_NOACTIVATE);
}

void FindBar::open() {
    // Read before the bar is shown, as is_open() would be true afterwards. Opening an open bar
    // thus only selects the text again and does not repeat the search.
    const bool was_open = is_open();
    place();
    ::ShowWindow(bar_, SW_SHOWNA);
    ::SetFocus(entry_);
    ::SendMessageW(entry_, EM_SETSEL, 0, -1);
    // The old text's matches come back with the bar.
    if (!was_open && actions_.search && !text().empty()) actions_.search(text());
}

void FindBar::close() {
    // A hidden bar returns here, so `closed` is reported once for each time the bar was open.
    if (!is_open()) return;
    ::ShowWindow(bar_, SW_HIDE);
    ::SetFocus(parent_);
    // Called last, so the owner's callback finds the bar hidden and is_open() false.
    if (actions_.closed) actions_.closed();
}

// Its own visibility: the bar of a window hidden in the tray stays open for when the window comes back.
bool FindBar::is_open() const { return (::GetWindowLongPtrW(bar_, GWL_STYLE) & WS_VISIBLE) != 0; }

bool FindBar::take_focus_back() {
    // The exchange clears the mark whatever the outcome, so one departure gives the focus back at
    // most once, and not at all if the bar was closed meanwhile.
    if (!std::exchange(left_with_focus_, false) || !is_open()) return false;
    ::SetFocus(entry_);
    return true;
}

std::string FindBar::text() const {
    // The reported length may exceed the real one, so the string is cut to the number of
    // characters copied. The extra place is for the terminating null; a failed copy gives an empty
    // text.
    const int length = ::GetWindowTextLengthW(entry_);
    std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(entry_, wide.data(), length + 1);
    wide.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return narrow(wide);
}

void FindBar::set_count(const std::string& label) { ::SetWindowTextW(count_, widen(label).c_str()); }

void FindBar::set_dark(bool dark) {
    dark_ = dark && dark_brush_;
    // The system's dark look for the buttons and the field's frame where it has one (a system without it keeps
    // the light one, and the colours below still hold).
    for (HWND control : controls_)
        if (control) ::SetWindowTheme(control, dark_ ? L"DarkMode_Explorer" : nullptr, nullptr);
    ::RedrawWindow(bar_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// The system does not free a brush returned for WM_CTLCOLOR*, so the same one serves every control
// and stays the bar's to delete.
HBRUSH FindBar::dark_colours(HDC device) const {
    ::SetTextColor(device, kDarkText);
    ::SetBkColor(device, kDarkBackground);
    return dark_brush_;
}

void FindBar::tab_from(HWND control, bool forward) {
    const std::array<HWND, 4> order{entry_, controls_[2], controls_[3], controls_[4]};
    auto at = std::find(order.begin(), order.end(), control);
    // Adding size - 1 steps back without going below zero: from the text field, (0 + 3) % 4 = 3 is
    // the close button, and forward from there (3 + 1) % 4 = 0 is the text field again. An unknown
    // control counts as the text field.
    const std::size_t index = at == order.end() ? 0 : static_cast<std::size_t>(at - order.begin());
    ::SetFocus(order[(index + (forward ? 1 : order.size() - 1)) % order.size()]);
}

void FindBar::on_command(WORD id, WORD code) {
    if (id == 1 && code == EN_CHANGE) {
        if (actions_.search) actions_.search(text());
        return;
    }
    if (code != BN_CLICKED) return;
    if (id == kClose) return close();
    // The focus returns to the text field after a step, so Enter and typing work there straight
    // after a click on an arrow.
    if ((id == kNext || id == kPrevious) && actions_.step) {
        actions_.step(id == kNext);
        ::SetFocus(entry_);
    }
}

bool FindBar::on_entry_key(UINT virtual_key) {
    const Modifiers modifiers = held_modifiers();
    // Shift is left out because it only picks the direction for Enter and Tab; Esc checks for it
    // separately.
    const bool plain = !modifiers.ctrl && !modifiers.alt && !modifiers.super;
    if (plain && virtual_key == VK_RETURN) {
        if (actions_.step) actions_.step(!modifiers.shift);
        return true;
    }
    if (plain && !modifiers.shift && virtual_key == VK_ESCAPE) {
        close();
        return true;
    }
    if (plain && virtual_key == VK_TAB) {
        tab_from(entry_, !modifiers.shift);
        return true;
    }
    // Keys that are no shortcut return false and reach the text field as ordinary input.
    auto shortcut = shortcut_for(key_of_virtual_key(virtual_key), modifiers);
    if (!shortcut) return false;
    switch (*shortcut) {
        // The bar is already open here, so this selects its text again.
        case Shortcut::find:
            open();
            break;
        case Shortcut::find_next:
        case Shortcut::find_previous:
            if (actions_.step) actions_.step(*shortcut == Shortcut::find_next);
            break;
        default:
            if (actions_.shortcut) actions_.shortcut(*shortcut);
            break;
    }
    return true;
}

bool FindBar::on_button_key(HWND button, UINT virtual_key) {
    const Modifiers modifiers = held_modifiers();
    if (modifiers.ctrl || modifiers.alt || modifiers.super) return false;
    switch (virtual_key) {
        case VK_TAB:
            tab_from(button, !modifiers.shift);
            return true;
        case VK_ESCAPE:
            close();
            return true;
        // A push button answers to Space by itself but not to Enter. BM_CLICK makes it send
        // BN_CLICKED, so Enter takes the same path through on_command() as the mouse.
        case VK_RETURN:
            ::SendMessageW(button, BM_CLICK, 0, 0);
            return true;
        default:
            return false;
    }
}

LRESULT CALLBACK FindBar::bar_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    FindBar* bar = bar_of(static_cast<DWORD_PTR>(::GetWindowLongPtrW(window, GWLP_USERDATA)));
    if (!bar) return ::DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_COMMAND:
            guarded("[win32] find bar", [&] { bar->on_command(LOWORD(wparam), HIWORD(wparam)); });
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (bar->dark_) return reinterpret_cast<LRESULT>(bar->dark_colours(reinterpret_cast<HDC>(wparam)));
            break;
        case WM_ERASEBKGND:
            if (bar->dark_) {
                RECT area{};
                ::GetClientRect(window, &area);
                ::FillRect(reinterpret_cast<HDC>(wparam), &area, bar->dark_brush_);
                // Non-zero tells Windows that the background is done; the default handling would
                // fill it with the light class brush.
                return 1;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK FindBar::entry_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                          DWORD_PTR data) {
    FindBar* bar = bar_of(data);
    if (!bar) return ::DefSubclassProc(window, message, wparam, lparam);
    // Set anew at each loss of focus: moving to a button or the page clears it, switching to
    // another program sets it. take_focus_back() reads it later.
    if (message == WM_KILLFOCUS) bar->left_with_focus_ = leaves_window(window, wparam);
    // The character of a key the bar took would beep or land in the field: it goes with its key.
    static bool swallow_char = false;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        // Each key-down overwrites the mark, so a taken key without a character, such as F3,
        // cannot cost the next typed letter: that letter's own key-down resets the mark before its
        // WM_CHAR comes.
        swallow_char = guarded(
            "[win32] find bar key", [&] { return bar->on_entry_key(static_cast<UINT>(wparam)); }, false);
        if (swallow_char) return 0;
    } else if ((message == WM_CHAR || message == WM_SYSCHAR) && swallow_char) {
        swallow_char = false;
        return 0;
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK FindBar::button_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR data) {
    FindBar* bar = bar_of(data);
    if (!bar) return ::DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_KILLFOCUS) bar->left_with_focus_ = leaves_window(window, wparam);
    if (message == WM_KEYDOWN &&
        guarded(
            "[win32] find bar key", [&] { return bar->on_button_key(window, static_cast<UINT>(wparam)); }, false))
        return 0;
    return ::DefSubclassProc(window, message, wparam, lparam);
}

LRESULT CALLBACK FindBar::parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR data) {
    // The window handles the message first, so place() below measures the client area as that
    // handling left it.
    LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
    if (message == WM_SETTINGCHANGE && is_color_set_change(lparam)) {
        guarded("[win32] find bar theme", [&] {
            if (FindBar* bar = bar_of(data)) bar->set_dark(app_theme_is_dark());
        });
    }
    if (message == WM_SIZE || message == WM_DPICHANGED) {
        guarded("[win32] find bar place", [&] {
            // A hidden bar is left alone, since open() places it before showing it.
            if (FindBar* bar = bar_of(data); bar && bar->is_open()) bar->place();
        });
    }
    return result;
}

}  // namespace fw::win32
