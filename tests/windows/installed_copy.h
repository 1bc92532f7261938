#pragma once
// What the Windows installer tests share: where the per-user installer puts the program and its data, the
// registry reads, and starting, finding and closing copies of the program as the installer does.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace installed {

namespace fs = std::filesystem;

inline const wchar_t* const kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.nimbo.reminders";

inline fs::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    fs::path result;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) result = path;
    ::CoTaskMemFree(path);
    return result;
}

inline fs::path install_dir() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Nimbo Reminders"; }
inline fs::path installed_program() { return install_dir() / L"nimbo-reminders.exe"; }
inline fs::path shortcut() { return known_folder(FOLDERID_Programs) / L"Nimbo Reminders.lnk"; }
inline fs::path data_dir() { return known_folder(FOLDERID_RoamingAppData) / L"com.nimbo.reminders"; }

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The exit code of a command line, or STILL_ACTIVE when it outlived the time allowed.
inline DWORD run(std::wstring command, DWORD milliseconds = 120000) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return static_cast<DWORD>(-1);
    ::CloseHandle(process.hThread);
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process.hProcess, milliseconds) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return code;
}

inline std::wstring quoted(const fs::path& path) { return L"\"" + fs::absolute(path).wstring() + L"\""; }

inline std::optional<std::wstring> reg_string(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (::RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer);
}

inline std::optional<DWORD> reg_dword(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// The process that owns the program's hidden top-level window, other than `except`; 0 when there is none.
inline DWORD running_copy(DWORD except = 0) {
    for (HWND found = nullptr; (found = ::FindWindowExW(nullptr, found, L"NimboFrameworkApp", nullptr));) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(found, &owner);
        if (owner != except) return owner;
    }
    return 0;
}

inline DWORD wait_for_running_copy(DWORD except = 0) {
    for (int i = 0; i < 600; ++i) {
        if (DWORD found = running_copy(except)) return found;
        ::Sleep(100);
    }
    return 0;
}

// Asks the copy in process `pid` to exit as the installer does, and returns its exit code.
inline DWORD close_copy(DWORD pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return static_cast<DWORD>(-1);
    for (HWND found = nullptr; (found = ::FindWindowExW(nullptr, found, L"NimboFrameworkApp", nullptr));) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(found, &owner);
        if (owner == pid) ::PostMessageW(found, WM_CLOSE, 0, 0);
    }
    DWORD code = STILL_ACTIVE;
    if (::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return code;
}

inline void install_silently(const fs::path& installer) {
    ASSERT_EQ(run(quoted(installer) + L" /S"), 0u);
    ASSERT_TRUE(fs::exists(installed_program()));
}

// The uninstaller hands over to a copy of itself outside the folder it removes and ends at once; done when the
// uninstall entry, its last step, is gone.
inline void uninstall(const std::wstring& switches) {
    ASSERT_EQ(run(quoted(install_dir() / L"uninstall.exe") + switches), 0u);
    for (int i = 0; i < 600 && reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName"); ++i) ::Sleep(100);
    ASSERT_FALSE(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName")) << "the uninstaller did not finish";
}

}  // namespace installed
