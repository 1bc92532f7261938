// For the end-to-end tests: the user opening the running program's tray menu and choosing one entry by its label,
// as a right click on the icon and the keyboard in the menu do. The menu is read and chosen inside the program by
// the stand-in runtime's remote window (menus belong to their process). Exit code 0 once the entry was chosen.
//
//   tray_menu_choice.exe "Sign Out"
#include <windows.h>

#include <cstdio>
#include <string>

#include "standin_remote.h"

namespace {

constexpr UINT kTrayCallback = WM_APP + 2;  // the tray icon's callback message, version 4 of the icon

HWND window_of(const wchar_t* class_name, HWND parent, DWORD process) {
    for (HWND found = nullptr; (found = FindWindowExW(parent, found, class_name, nullptr));) {
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        if (!process || owner == process) return found;
    }
    return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tray_menu_choice <label>\n");
        return 2;
    }
    const std::wstring label = argv[1];
    HWND tray = window_of(L"NimboFrameworkTray", nullptr, 0);
    if (!tray) {
        std::fprintf(stderr, "no tray icon\n");
        return 1;
    }
    DWORD process = 0;
    GetWindowThreadProcessId(tray, &process);
    HWND remote = window_of(STANDIN_REMOTE_CLASS, HWND_MESSAGE, process);
    if (!remote) {
        std::fprintf(stderr, "no stand-in runtime in the program\n");
        return 1;
    }
    // A right click on the icon ends in WM_CONTEXTMENU; the menu then runs on the program's window thread.
    PostMessageW(tray, kTrayCallback, MAKEWPARAM(40, 40), MAKELPARAM(WM_CONTEXTMENU, 1));
    for (int i = 0; i < 200; ++i) {
        COPYDATASTRUCT data{STANDIN_REMOTE_MENU_CHOICE, static_cast<DWORD>(label.size() * sizeof(wchar_t)),
                            const_cast<wchar_t*>(label.data())};
        DWORD_PTR answer = FALSE;
        if (SendMessageTimeoutW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 10000, &answer) &&
            answer)
            return 0;
        Sleep(100);  // the menu not open yet
    }
    std::fprintf(stderr, "no menu entry chosen\n");
    return 1;
}
