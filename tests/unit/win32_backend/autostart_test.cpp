// Launch at login in the registry of Wine's user: the Run value written, read back as Windows reads it, removed.
// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include "framework/win32/services/win32_autostart.h"
#include "framework/win32/system/win32_text.h"

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value(const std::wstring& name) {
    wchar_t data[2048];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(data);
}

std::vector<std::wstring> split_like_windows(const std::wstring& command) {
    int count = 0;
    LPWSTR* raw = ::CommandLineToArgvW(command.c_str(), &count);
    std::vector<std::wstring> out(raw, raw + count);
    ::LocalFree(raw);
    return out;
}

std::wstring own_path() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, length);
}

TEST(Win32Autostart, EnableWritesTheQuotedProgramWithoutArgumentsAndDisableRemovesIt) {
    const std::string name = "Nimbo Test \xc3\x9c";  // a name beyond ASCII, as product names may be
    const std::wstring wide_name = fw::win32::widen(name);
    auto autostart = fw::win32::make_run_key_autostart(name, {});
    ASSERT_TRUE(autostart->disable());  // nothing there yet: not an error
    ASSERT_EQ(autostart->is_enabled(), fw::Result<bool>(false));

    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), fw::Result<bool>(true));
    auto stored = run_value(wide_name);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, L"\"" + own_path() + L"\"");
    EXPECT_EQ(split_like_windows(*stored), std::vector<std::wstring>{own_path()});
    ASSERT_TRUE(autostart->enable());  // again: the same one value
    EXPECT_EQ(run_value(wide_name), stored);

    ASSERT_TRUE(autostart->disable());
    EXPECT_FALSE(run_value(wide_name));
    EXPECT_EQ(autostart->is_enabled(), fw::Result<bool>(false));
}

TEST(Win32Autostart, TheCommandReadsBackAsTheSameProgramAndArguments) {
    struct Case {
        std::wstring exe;
        std::vector<std::string> args;
    };
    for (const auto& [exe, args] : {
             Case{L"C:\\Program Files\\Nimbo Reminders\\nimbo-reminders.exe", {}},
             Case{L"C:\\Users\\J\u00fcrgen Smith\\AppData\\Local\\app.exe", {"--start-minimised"}},
             Case{L"C:\\odd\\dir\\a.exe", {"with space", "quote\"inside", "trailing\\", "back\\\\\"quote", ""}},
         }) {
        std::vector<std::wstring> expected{exe};
        for (const auto& arg : args) expected.push_back(fw::win32::widen(arg));
        EXPECT_EQ(split_like_windows(fw::win32::login_command(exe, args)), expected);
    }
}

}  // namespace
