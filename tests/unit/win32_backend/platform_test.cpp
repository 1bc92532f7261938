// The Windows platform under Wine: a set-up that fails or throws ends the process with 101 and one line, and a
// tray id in use is refused with the text every backend gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/platform.h"
#include "framework/platform_base.h"

namespace {

// Checks how a failing set-up ends the process and how a tray id already in use is refused. A
// failing set-up ends the whole process, so run_self starts this program again with a role in an
// environment variable, and the initialiser of child_started sends that copy into run_child. The
// child's output comes back through an inherited log file and is compared exactly, together with
// the exit code. The tray test needs no child and runs in this process.
constexpr const char* kChildRole = "NIMBO_WIN32_PLATFORM_TEST_CHILD";

fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = "com.nimbo.reminders.platform-test";
    return config;
}

// Child processes of the tests below: this same program, started with a role, ends before main().
[[noreturn]] void run_child(const std::string& role) {
    auto platform = fw::make_platform(test_config());
    fw::PlatformHooks hooks;
    if (role == "setup-fails") {
        hooks.setup = [] { return fw::Result<>(fw::fail("no settings folder")); };
    } else {
        hooks.setup = []() -> fw::Result<> { throw std::runtime_error("settings unreadable"); };
    }
    platform->run(std::move(hooks));
    std::abort();  // run never returns
}

// The child is diverted by this initialiser: with the variable set, run_child does not return, so
// no test runs there and the child cannot start children of its own.
const bool child_started = [] {
    if (const char* role = std::getenv(kChildRole)) run_child(role);
    return false;
}();

struct ChildResult {
    DWORD code = STILL_ACTIVE;
    std::string err;
};

ChildResult run_self(const std::string& role) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto log = std::filesystem::temp_directory_path() /
               ("platform-test-" + std::to_string(::GetCurrentProcessId()) + "-" + role + ".log");
    // TRUE makes the log handle inheritable. The child can write to it only because CreateProcessW
    // is also told to inherit handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = out;
    startup.hStdOutput = out;
    ::SetEnvironmentVariableA(kChildRole, role.c_str());
    // CreateProcessW may write into its command line, so it gets the buffer of a mutable string.
    // The quotes keep a path with spaces in one piece.
    std::wstring command = L"\"" + std::wstring(self) + L"\"";
    PROCESS_INFORMATION process{};
    const bool started =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableA(kChildRole, nullptr);
    ::CloseHandle(out);
    ChildResult result;
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
        return result;
    }
    ::CloseHandle(process.hThread);
    // On a timeout the code keeps its initial STILL_ACTIVE (259), so the test's comparison of exit
    // codes fails as well.
    if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &result.code);
    } else {
        ::TerminateProcess(process.hProcess, 9);
        ADD_FAILURE() << "the child did not end";
    }
    ::CloseHandle(process.hProcess);
    // Binary mode keeps the CR LF that the test compares; text mode would turn it into a plain LF.
    std::ifstream file(log, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    result.err = text.str();
    file.close();
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return result;
}

TEST(Win32Platform, AFailedOrThrowingSetupEndsWithCode101AndOneLine) {
    struct Case {
        const char* role;
        const char* line;
    };
    const Case cases[] = {
        {"setup-fails", "error while running application: no settings folder"},
        {"setup-throws", "error while running application: unexpected error: settings unreadable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        auto result = run_self(c.role);
        EXPECT_EQ(result.code, static_cast<DWORD>(fw::kSetupFailedCode));
        // Standard error is a text stream here: its line ends in CR LF.
        EXPECT_EQ(result.err, std::string(c.line) + "\r\n");
    }
}

TEST(Win32Platform, ATakenTrayIdIsRefused) {
    auto platform = fw::make_platform(test_config());
    fw::TrayOptions tray;
    tray.id = "main-tray";
    // One pixel, four bytes: the pixel data has to match width times height times four.
    tray.icon = {1, 1, {0, 0, 0, 255}};
    tray.tooltip = "Nimbo Test";
    tray.menu = {{fw::MenuItem::Kind::item, "quit", "Quit", true, false}};
    auto icon = platform->create_tray(tray);
    ASSERT_TRUE(icon) << icon.error();
    auto again = platform->create_tray(tray);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a tray icon with the id \"main-tray\" exists already");
    // The refusal must leave the first icon registered under the id.
    EXPECT_EQ(platform->tray("main-tray"), *icon);
    (void)(*icon)->set_visible(false);
}

}  // namespace
