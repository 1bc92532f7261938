// The Windows program itself under Wine, a copy with the stand-in runtime beside it: it starts with its main window
// (hidden for a minimised start), its web view and its tray icon, a second launch hands over and ends with 0, and the
// session's end (or a WM_CLOSE to its message window) is an exit request that runs the cookie flush before the
// process ends with 0. The window's keys, pressed in its web view: the zoom kept across a restart, Ctrl+W hiding the
// window, Ctrl+Q ending the program through the same exit.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "standin_remote.h"

namespace {

struct Program {
    PROCESS_INFORMATION process{};
    std::filesystem::path log;

    explicit Program(const std::wstring& arguments = L"") {
        log = std::filesystem::temp_directory_path() / ("program-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                                        std::to_string(::GetTickCount64()) + ".log");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = out;
        startup.hStdOutput = out;
        std::wstring command =
            L"\"" + std::filesystem::absolute(NIMBO_PROGRAM_WITH_RUNTIME).wstring() + L"\"" + arguments;
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        ::CloseHandle(out);
        if (process.hThread) ::CloseHandle(process.hThread);
    }
    ~Program() {
        if (process.hProcess) {
            if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process.hProcess, 9);
            ::CloseHandle(process.hProcess);
        }
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
    }

    // A window of `class_name` that belongs to this process (message-only ones with `message_only`).
    HWND find(const wchar_t* class_name, bool message_only) const {
        for (HWND found = nullptr;
             (found = ::FindWindowExW(message_only ? HWND_MESSAGE : nullptr, found, class_name, nullptr));) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(found, &owner);
            if (owner == process.dwProcessId) return found;
        }
        return nullptr;
    }

    HWND wait_for(const wchar_t* class_name, bool message_only) const {
        for (int i = 0; i < 600; ++i) {
            if (HWND found = find(class_name, message_only)) return found;
            if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }

    DWORD wait_exit(DWORD milliseconds = 60000) const {
        DWORD code = STILL_ACTIVE;
        if (::WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &code);
        return code;
    }

    // For a failure message: every window of the class with the process it belongs to.
    std::string windows_of(const wchar_t* class_name, bool message_only) const {
        std::string out = "this program is process " + std::to_string(process.dwProcessId) + "; windows:";
        for (HWND found = nullptr;
             (found = ::FindWindowExW(message_only ? HWND_MESSAGE : nullptr, found, class_name, nullptr));) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(found, &owner);
            out += " " + std::to_string(owner);
        }
        return out + "\n";
    }

    // Waits until the program has written `text` to its standard error.
    bool wait_for_output(const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (errors().find(text) != std::string::npos) return true;
            if (::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) return false;
        }
        return false;
    }

    std::string errors() const {
        std::ifstream in(log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Started and ready: its main window exists, shown unless the start was a minimised one, and its tray icon's owner.
void expect_running(const Program& program, bool shown) {
    ASSERT_TRUE(program.process.hProcess);
    HWND loop = program.wait_for(L"NimboFrameworkApp", false);
    ASSERT_TRUE(loop) << program.windows_of(L"NimboFrameworkApp", false) << program.errors();
    ASSERT_TRUE(program.wait_for(L"NimboFrameworkTray", false)) << program.errors();
    HWND main = program.find(L"NimboFrameworkWindow", false);
    ASSERT_TRUE(main) << program.errors();
    // The window is shown by the start-up step after the tray icon exists: a moment later.
    for (int i = 0; shown && i < 100 && !::IsWindowVisible(main); ++i) ::Sleep(100);
    EXPECT_EQ(::IsWindowVisible(main) != 0, shown);
}

// The web view answered the cookie restore at start, so the program is past its start-up.
void expect_restore_answered(const Program& program) {
    EXPECT_TRUE(program.wait_for_output("[cookies] no persisted cookies")) << program.errors();
}

// ... and the flush at the end persisted without an error.
void expect_cookies_answered(const Program& program) {
    const auto errors = program.errors();
    EXPECT_EQ(errors.find("[webview2]"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("[cookies] persist: "), std::string::npos) << errors;
}

TEST(ProgramSession, ASecondLaunchEndsWithZeroAndTheSessionsEndRunsTheCookieFlush) {
    Program first;
    ASSERT_NO_FATAL_FAILURE(expect_running(first, true));
    expect_restore_answered(first);
    {
        Program second(L" --start-minimised");
        EXPECT_EQ(second.wait_exit(), 0u) << second.errors();
        EXPECT_FALSE(second.find(L"NimboFrameworkWindow", false));
    }
    EXPECT_EQ(first.wait_exit(0), static_cast<DWORD>(STILL_ACTIVE));

    // Where Windows sends it: the program's top-level windows.
    HWND loop = first.find(L"NimboFrameworkApp", false);
    ASSERT_TRUE(loop);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(loop, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    ::SendMessageTimeoutW(loop, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &answer);
    EXPECT_EQ(first.wait_exit(), 0u) << first.errors();
    expect_cookies_answered(first);
}

TEST(ProgramSession, CloseToTheMessageWindowEndsTheProgramWithZero) {
    Program program(L" --start-minimised");
    ASSERT_NO_FATAL_FAILURE(expect_running(program, false));
    expect_restore_answered(program);
    ::PostMessageW(program.find(L"NimboFrameworkApp", false), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait_exit(), 0u) << program.errors();
    expect_cookies_answered(program);
}

// The user works in another program's window when the program is launched again: the window of the running one
// comes up in front of it (read back through Win32), not behind it with a flashing taskbar button.
TEST(ProgramSession, ASecondLaunchBringsTheRunningWindowToTheFront) {
    Program first(L" --start-minimised");
    ASSERT_NO_FATAL_FAILURE(expect_running(first, false));
    expect_restore_answered(first);
    HWND other = ::CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    ::SetForegroundWindow(other);
    ASSERT_EQ(::GetForegroundWindow(), other);
    {
        Program second;
        EXPECT_EQ(second.wait_exit(), 0u) << second.errors();
    }
    HWND main = first.find(L"NimboFrameworkWindow", false);
    ASSERT_TRUE(main);
    for (int i = 0; i < 200 && ::GetForegroundWindow() != main; ++i) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        ::Sleep(50);
    }
    EXPECT_EQ(::GetForegroundWindow(), main) << first.errors();
    EXPECT_TRUE(::IsWindowVisible(main));
    EXPECT_EQ(first.errors().find("AllowSetForegroundWindow"), std::string::npos) << first.errors();
    ::DestroyWindow(other);
}

// A file of the program's own in its data folder.
std::filesystem::path data_file(const wchar_t* name) {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder)))
        path = std::filesystem::path(folder) / L"com.nimbo.reminders" / name;
    ::CoTaskMemFree(folder);
    return path;
}

std::filesystem::path cookie_file() { return data_file(L"cookies.json"); }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A command to the program's stand-in (standin_remote.h); true when it was understood (or, asked, answered yes).
bool remote(const Program& program, ULONG_PTR command, std::wstring fields) {
    HWND window = program.find(STANDIN_REMOTE_CLASS, true);
    if (!window) return false;
    COPYDATASTRUCT data{command, static_cast<DWORD>(fields.size() * sizeof(wchar_t)), fields.data()};
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 10000, &answer) &&
           answer == TRUE;
}

// The service sets a cookie in the program's web view (played through its stand-in from here).
bool page_sets_cookie(const Program& program, const std::wstring& name, const std::wstring& value) {
    return remote(program, STANDIN_REMOTE_COOKIE, name + L"\n" + value + L"\n.nimbo.com\n/");
}

// The user presses a key in the program's web view (modifiers: 1 Ctrl, 2 Shift).
bool press_key(const Program& program, unsigned virtual_key, int modifiers) {
    return remote(program, STANDIN_REMOTE_KEY, std::to_wstring(virtual_key) + L"\n" + std::to_wstring(modifiers));
}

// Waits for a line of the program's stand-in log that starts with `prefix`.
bool wait_for_runtime_call(const Program& program, const std::string& prefix) {
    const std::wstring wide(prefix.begin(), prefix.end());
    for (int i = 0; i < 200; ++i) {
        if (remote(program, STANDIN_REMOTE_LOG_LINE, wide)) return true;
        if (::WaitForSingleObject(program.process.hProcess, 50) == WAIT_OBJECT_0) return false;
    }
    return false;
}

// The service's alert page shows a notification while the window is hidden in the tray: the program shows it
// as the tray icon's notification, and the user's click on it brings the window up (the tray shell's show
// procedure) in front.
TEST(ProgramSession, AClickOnAPageNotificationShowsTheHiddenWindow) {
    Program program(L" --start-minimised");
    ASSERT_NO_FATAL_FAILURE(expect_running(program, false));
    expect_restore_answered(program);
    HWND remote = program.find(STANDIN_REMOTE_CLASS, true);
    ASSERT_TRUE(remote);
    std::wstring fields = L"https://www.nimbo.com\nCall Ada\nat 10:00\nr1";
    COPYDATASTRUCT data{STANDIN_REMOTE_NOTIFICATION, static_cast<DWORD>(fields.size() * sizeof(wchar_t)),
                        fields.data()};
    DWORD_PTR answer = 0;
    ASSERT_TRUE(
        ::SendMessageTimeoutW(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 10000, &answer));
    ASSERT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    HWND main = program.find(L"NimboFrameworkWindow", false);
    HWND tray = program.find(L"NimboFrameworkTray", false);
    ASSERT_TRUE(main && tray);
    EXPECT_FALSE(::IsWindowVisible(main));
    // What the notification area sends the icon's window when the user clicks its notification (version 4). Sent
    // after the program has handled the page's notification: the program's queue runs in order.
    ::SendMessageTimeoutW(tray, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &answer);
    ::SendMessageTimeoutW(tray, WM_APP + 2, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, 1), SMTO_BLOCK, 10000, &answer);
    for (int i = 0; i < 100 && !::IsWindowVisible(main); ++i) ::Sleep(50);
    EXPECT_TRUE(::IsWindowVisible(main)) << program.errors();
    EXPECT_EQ(::GetForegroundWindow(), main);
    const auto errors = program.errors();
    EXPECT_EQ(errors.find("[webview2]"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("notify"), std::string::npos) << errors;
}

// A log-off right after the service changed a cookie (well before the next periodic write): the exit flush asks
// the web view for its cookies, whose answer is a window message; the change reaches the file and the process ends
// as soon as it is written, not when the session's time is up.
TEST(ProgramSession, ALogOffRightAfterACookieChangeWritesItAndEndsAtOnce) {
    const auto file = cookie_file();
    ASSERT_FALSE(file.empty());
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    Program program(L" --start-minimised");
    ASSERT_NO_FATAL_FAILURE(expect_running(program, false));
    expect_restore_answered(program);
    const std::wstring value = L"changed-" + std::to_wstring(::GetTickCount64());
    ASSERT_TRUE(page_sets_cookie(program, L"X-NIMBO-WEB-SESSION-TOKEN", value)) << program.errors();

    HWND loop = program.find(L"NimboFrameworkApp", false);
    ASSERT_TRUE(loop);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(::SendMessageTimeoutW(loop, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer));
    const auto ending = std::chrono::steady_clock::now();
    ::SendMessageTimeoutW(loop, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 30000, &answer);
    EXPECT_EQ(program.wait_exit(), 0u) << program.errors();
    const auto took = std::chrono::steady_clock::now() - ending;
    // Windows allows about five seconds; waiting out that time instead of the flush took 4.5 s here.
    EXPECT_LT(took, std::chrono::milliseconds(2000)) << program.errors();
    const auto errors = program.errors();
    EXPECT_EQ(errors.find("the session ends before the exit work finished"), std::string::npos) << errors;
    const std::string expected(value.begin(), value.end());
    EXPECT_NE(read_text(file).find(expected), std::string::npos) << read_text(file) << errors;
    std::filesystem::remove(file, ignored);  // the other tests start without persisted cookies
}

// The user's keys in the page: Ctrl+plus twice zooms to 125 % and keeps it in the settings file, Ctrl+W hides the
// window to the tray, Ctrl+Q ends the program with the exit flush (a cookie changed just before reaches the file).
// Started again, the program gives the web view the kept zoom.
TEST(ProgramSession, TheKeysZoomKeptAcrossARestartHideAndQuit) {
    const auto settings = data_file(L"settings.json"), cookies = cookie_file();
    ASSERT_FALSE(settings.empty());
    std::error_code ignored;
    std::filesystem::remove(settings, ignored);
    std::filesystem::remove(cookies, ignored);
    {
        Program program;
        ASSERT_NO_FATAL_FAILURE(expect_running(program, true));
        expect_restore_answered(program);
        HWND main = program.find(L"NimboFrameworkWindow", false);
        ASSERT_TRUE(press_key(program, VK_OEM_PLUS, 1));
        ASSERT_TRUE(press_key(program, VK_ADD, 1));
        EXPECT_TRUE(wait_for_runtime_call(program, "put_ZoomFactor 1.25")) << program.errors();
        EXPECT_NE(read_text(settings).find("\"zoomLevel\": 1.25"), std::string::npos) << read_text(settings);

        ASSERT_TRUE(press_key(program, 'W', 1));
        for (int i = 0; i < 100 && ::IsWindowVisible(main); ++i) ::Sleep(50);
        EXPECT_FALSE(::IsWindowVisible(main)) << program.errors();
        EXPECT_EQ(program.wait_exit(0), static_cast<DWORD>(STILL_ACTIVE));

        const std::wstring value = L"before-quit-" + std::to_wstring(::GetTickCount64());
        ASSERT_TRUE(page_sets_cookie(program, L"X-NIMBO-WEB-SESSION-TOKEN", value)) << program.errors();
        ASSERT_TRUE(press_key(program, 'Q', 1));
        EXPECT_EQ(program.wait_exit(), 0u) << program.errors();
        expect_cookies_answered(program);
        EXPECT_NE(read_text(cookies).find(std::string(value.begin(), value.end())), std::string::npos)
            << read_text(cookies) << program.errors();
    }
    {
        Program again(L" --start-minimised");
        ASSERT_NO_FATAL_FAILURE(expect_running(again, false));
        EXPECT_TRUE(wait_for_runtime_call(again, "put_ZoomFactor 1.25")) << again.errors();
        ::PostMessageW(again.find(L"NimboFrameworkApp", false), WM_CLOSE, 0, 0);
        EXPECT_EQ(again.wait_exit(), 0u) << again.errors();
    }
    std::filesystem::remove(settings, ignored);  // the other tests start with the default settings
    std::filesystem::remove(cookies, ignored);
}

}  // namespace
