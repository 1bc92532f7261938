// The Windows program where the web view's engine cannot start: one message box that says what is missing and
// where to get it, then an exit with a non-zero code; no window left behind, no crash. The program is a copy in a
// folder with no loader beside it, which is how a machine without the runtime's loader looks to it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct BoxSearch {
    DWORD process = 0;
    HWND found = nullptr;
};

// The standard dialog class of a message box.
BOOL CALLBACK find_box(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t class_name[16] = {};
    ::GetClassNameW(window, class_name, 16);
    if (owner == search->process && std::wstring(class_name) == L"#32770" && ::IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK collect_text(HWND child, LPARAM data) {
    wchar_t text[2048] = {};
    ::GetWindowTextW(child, text, 2048);
    *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
    return TRUE;
}

std::string narrow(const std::wstring& text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

TEST(ProgramMissingRuntime, OneMessageBoxSaysWhatIsMissingAndTheProgramEndsWithItsCode) {
    const fs::path folder = fs::absolute(NIMBO_PROGRAM_WITHOUT_LOADER);
    ASSERT_TRUE(fs::exists(folder / "nimbo-reminders.exe"));
    ASSERT_FALSE(fs::exists(folder / "WebView2Loader.dll"));
    const fs::path log = fs::temp_directory_path() / ("missing-runtime-" + std::to_string(::GetCurrentProcessId()));

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = out;
    startup.hStdOutput = out;
    std::wstring command = L"\"" + (folder / "nimbo-reminders.exe").wstring() + L"\" --start-minimised";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                                 &process));
    ::CloseHandle(out);
    ::CloseHandle(process.hThread);

    BoxSearch search{process.dwProcessId, nullptr};
    for (int i = 0; i < 600 && !search.found; ++i) {
        ::EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
        if (!search.found && ::WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    }
    std::ifstream in(log, std::ios::binary);
    std::stringstream errors;
    ASSERT_TRUE(search.found) << "no message box; standard error:\n" << (errors << in.rdbuf(), errors.str());

    std::wstring text;
    ::EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&text));
    const std::string said = narrow(text);
    EXPECT_NE(said.find("WebView2 Runtime is missing"), std::string::npos) << said;
    EXPECT_NE(said.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << said;
    EXPECT_NE(said.find("WebView2Loader.dll: not found beside the program"), std::string::npos) << said;
    // The process waits for the user: it has not ended behind the box.
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ::PostMessageW(search.found, WM_COMMAND, IDOK, 0);
    DWORD code = STILL_ACTIVE;
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(code, 3u);

    std::ifstream again(log, std::ios::binary);
    std::stringstream all;
    all << again.rdbuf();
    EXPECT_NE(all.str().find("[webview2] the web view cannot start: WebView2Loader.dll: not found beside the program"),
              std::string::npos)
        << all.str();
    std::error_code ignored;
    fs::remove(log, ignored);
}

}  // namespace
