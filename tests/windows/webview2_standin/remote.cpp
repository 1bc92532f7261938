// The page's side played from another process: a message-only window on the window thread that takes the
// commands of standin_remote.h as WM_COPYDATA and hands them to the same code the control functions use.
#include "remote.h"

#include <string>
#include <vector>

#include "keys.h"
#include "page.h"
#include "runtime.h"
#include "standin_remote.h"

namespace standin {

namespace {

// Splits the payload at newlines, so there is one field more than there are newlines: "a\n\nb"
// gives "a", "" and "b", and an empty payload gives one empty field. The length comes from cbData,
// so the sender needs no terminating NUL; one that is counted in cbData would become part of the
// last field.
std::vector<std::wstring> fields(const COPYDATASTRUCT& data) {
    std::wstring text(static_cast<const wchar_t*>(data.lpData), data.cbData / sizeof(wchar_t));
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(L'\n', start);
        out.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return out;
        start = end + 1;
    }
}

// Finds the popup by the system's window class for menus, among the visible windows of the calling
// thread; null when no menu is open there.
HWND open_popup_menu() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[16] = {};
            if (!IsWindowVisible(window) || !GetClassNameW(window, name, 16) || std::wstring(name) != L"#32768")
                return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            // FALSE ends the enumeration, so the first visible menu window wins.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Menus are objects of their process, so the entry is found here, and chosen with the keys a user would press.
bool choose_menu_entry(const std::wstring& label) {
    HWND popup = open_popup_menu();
    if (!popup || label.empty()) return false;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    // Counts the Down presses needed to reach the entry: with Back, a separator and Reload,
    // choosing Reload takes 2. Disabled entries count as well.
    int downs = 0;
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 256;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) return false;
        if (info.fType & MFT_SEPARATOR) continue;
        ++downs;  // the first Down highlights the first entry; separators are passed over
        // The whole text must be equal, including an ampersand or a tabbed shortcut if the entry
        // has one.
        if (label != text) continue;
        log("remote menu choice " + utf8(label));
        // Posted rather than sent, so the remote call returns before the menu acts on the keys.
        // Posted messages keep their order, which puts Return after the last Down. True therefore
        // means that the keys are queued, not that the command has run.
        for (int d = 0; d < downs; ++d) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 1);
        return true;
    }
    return false;
}

// Each command demands its exact number of fields, so a newline inside a value makes the command
// refused. For the log line the result is the answer to the question; for the others it tells
// whether the command was accepted.
bool play(ULONG_PTR command, const std::vector<std::wstring>& field) {
    switch (command) {
        case STANDIN_REMOTE_COOKIE:
            if (field.size() != 4) return false;
            log("remote cookie " + utf8(field[0]));
            store_cookie(Cookie{field[0], field[1], field[2], field[3].empty() ? L"/" : field[3]});
            return true;
        case STANDIN_REMOTE_PERMISSION:
            if (field.size() != 3) return false;
            page::permission_request(field[0], _wtoi(field[1].c_str()), field[2] == L"1");
            return true;
        case STANDIN_REMOTE_NOTIFICATION:
            if (field.size() != 4) return false;
            page::show_notification(field[0], field[1], field[2], field[3]);
            return true;
        case STANDIN_REMOTE_KEY: {
            if (field.size() != 2) return false;
            const int key = _wtoi(field[0].c_str()), modifiers = _wtoi(field[1].c_str());
            // _wtoi gives 0 for text that is no number, so such a key is refused, while such a
            // modifier field means no modifiers. Modifiers are a sum of Ctrl 1, Shift 2 and Alt 4:
            // key 82 with 3 is Ctrl+Shift+R.
            if (key <= 0 || key > 0xFE || modifiers < 0 || modifiers > 7) return false;
            press_key(static_cast<unsigned>(key), modifiers);
            return true;
        }
        case STANDIN_REMOTE_LOG_LINE:
            // An empty prefix would match any line, so it is refused instead of answering yes.
            return field.size() == 1 && !field[0].empty() && has_log_line(utf8(field[0]));
        case STANDIN_REMOTE_MENU_CHOICE:
            return field.size() == 1 && choose_menu_entry(field[0]);
        default:
            return false;
    }
}

LRESULT CALLBACK remote_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        // A message without data is let through and becomes one empty field; a size without a
        // pointer is refused.
        if (!data || (data->cbData && !data->lpData)) return FALSE;
        try {
            // The sender waits for this result. The data is only valid during the message, which
            // is why the fields are copies.
            return play(data->dwData, fields(*data)) ? TRUE : FALSE;
        } catch (...) {
            log("remote command failed with an exception");
            return FALSE;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// A window receives its messages on the thread that created it, so a call from a different thread
// opens a new one.
void open_remote_control() {
    static HWND window = nullptr;
    static DWORD thread = 0;
    if (window && thread == GetCurrentThreadId()) return;
    // The static runs the registration once per process; registering the same class name again
    // would fail.
    static const ATOM window_class = [] {
        WNDCLASSW description{};
        description.lpfnWndProc = remote_window_proc;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = STANDIN_REMOTE_CLASS;
        return RegisterClassW(&description);
    }();
    window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(window_class)), L"", 0, 0, 0, 0, 0,
                             HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    thread = GetCurrentThreadId();
}

}  // namespace standin
