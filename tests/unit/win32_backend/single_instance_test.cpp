// One instance per user, with two real processes under Wine: this test program starts itself again as the second
// launch, which hands over its arguments and working folder and ends with code 0.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "framework/win32/services/win32_single_instance.h"
#include "framework/win32/system/win32_text.h"

namespace {

using fw::win32::Handover;
using fw::win32::SingleInstance;

// Plays both launches of a program that may run only once per user. The parent claims this
// identifier, starts this program again with a test filter and an environment variable, and pumps
// messages until the child has ended. The child claims the same identifier, and its exit code
// reports how that went. The remaining tests stay in one process and check the encoding of a
// hand-over and the window message that carries it.
constexpr const char* kIdentifier = "com.example.instance-test";
constexpr const wchar_t* kChildVariable = L"NIMBO_INSTANCE_TEST_CHILD";

// The second launch: run in the child process only (selected by the variable), ends the process itself.
TEST(Win32SingleInstanceChild, HandsOverAndEnds) {
    // With no buffer the call returns the size needed: 2 for the value "1", 0 when the variable is
    // not set. An ordinary run therefore skips this test, which would otherwise end the whole test
    // program.
    if (!::GetEnvironmentVariableW(kChildVariable, nullptr, 0)) GTEST_SKIP() << "only as the second launch";
    std::unique_ptr<SingleInstance> keeper;
    bool received = false;
    auto role = SingleInstance::claim(
        kIdentifier, fw::win32::current_launch(), [&](Handover) { received = true; }, keeper);
    std::fflush(nullptr);
    // 3 means the claim failed; 4 means it succeeded but this process was not a plain second
    // launch.
    if (!role) ::ExitProcess(3);
    ::ExitProcess(*role == SingleInstance::Role::handed_over && !keeper && !received ? 0 : 4);
}

std::wstring own_path() {
    wchar_t path[MAX_PATH * 4];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, length);
}

TEST(Win32SingleInstance, TheSecondLaunchHandsOverItsArgumentsAndFolderAndEndsWithZero) {
    std::optional<Handover> received;
    // Declared after received, so it is destroyed first, while the optional that the handler
    // writes to still exists.
    std::unique_ptr<SingleInstance> keeper;
    auto role = SingleInstance::claim(
        kIdentifier, fw::win32::current_launch(), [&](Handover handover) { received = std::move(handover); }, keeper);
    ASSERT_TRUE(role) << role.error();
    ASSERT_EQ(*role, SingleInstance::Role::first);

    // The child starts in a folder with a name beyond ASCII, with arguments that need quoting.
    auto folder = std::filesystem::temp_directory_path() / L"instance d\u00e9j\u00e0 vu";
    std::filesystem::create_directories(folder);
    std::wstring command =
        L"\"" + own_path() +
        L"\" --gtest_filter=Win32SingleInstanceChild.* \"a file.txt\" \u65e5\u672c --start-minimised";
    ::SetEnvironmentVariableW(kChildVariable, L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                    &startup, &process);
    ::SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(started) << ::GetLastError();
    ::CloseHandle(process.hThread);

    // The hand-over arrives as a message: pump until it has and the child has ended.
    DWORD code = STILL_ACTIVE;
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (::GetTickCount64() < deadline) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        // Waits for the child and for messages at once: a plain wait on the process would leave
        // the child's message unanswered while the child waits for its answer. PeekMessageW also
        // delivers messages sent from other processes. The 50 ms limit lets the loop check its
        // deadline.
        if (::MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT) == WAIT_OBJECT_0) {
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
            break;
        }
    }
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    // Had the deadline passed with the child still running, the code would be STILL_ACTIVE (259)
    // and fail here.
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(received);
    // The program, the test filter (counted but not compared), then the three arguments at 2 to 4.
    ASSERT_EQ(received->args.size(), 5u);
    EXPECT_EQ(fw::win32::widen(received->args[0]), own_path());
    EXPECT_EQ(received->args[2], "a file.txt");
    EXPECT_EQ(received->args[3], "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(received->args[4], "--start-minimised");
    EXPECT_EQ(std::filesystem::path(fw::win32::widen(received->cwd)), folder);
    // Possible only once the child has ended, since Windows does not remove a running process's
    // current folder.
    std::filesystem::remove(folder);
}

TEST(Win32SingleInstance, AHandOverOfAnyOtherShapeIsRefused) {
    Handover sample{{"a.exe", "x\xc3\xa9"}, "C:\\Users\\x"};
    auto back = fw::win32::decode_handover(fw::win32::encode_handover(sample));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->args, sample.args);
    EXPECT_EQ(back->cwd, sample.cwd);
    // In order: nothing, an array, no cwd, args not an array, an argument that is not a string, a
    // cwd that is not a string, and an object left open.
    for (std::string_view bad :
         {"", "[]", "{\"args\":[\"a\"]}", "{\"args\":\"a\",\"cwd\":\"c\"}", "{\"args\":[1],\"cwd\":\"c\"}",
          "{\"args\":[],\"cwd\":3}", "{\"args\":[],\"cwd\":\"c\""}) {
        EXPECT_FALSE(fw::win32::decode_handover(bad)) << bad;
    }
    EXPECT_FALSE(fw::win32::decode_handover(std::string(300 * 1024, ' ')));
}

TEST(Win32SingleInstance, AMessageThatIsNotAHandOverIsNotDelivered) {
    // A fresh identifier: its own mutex and window.
    int received = 0;
    std::unique_ptr<SingleInstance> keeper;
    auto role = SingleInstance::claim(
        "com.example.other-sender", {}, [&](Handover) { ++received; }, keeper);
    ASSERT_TRUE(role) << role.error();
    ASSERT_EQ(*role, SingleInstance::Role::first);
    HWND window = nullptr;
    for (HWND found = nullptr; (found = ::FindWindowExW(HWND_MESSAGE, found, L"NimboFrameworkInstance", nullptr));) {
        wchar_t title[256];
        ::GetWindowTextW(found, title, 256);
        // The closing dot keeps a longer identifier with the same beginning from matching.
        if (std::wstring(title).starts_with(L"com.example.other-sender.")) window = found;
    }
    ASSERT_TRUE(window);
    std::string good = fw::win32::encode_handover({{"x"}, "c"});
    std::string junk = "not json";
    struct Case {
        ULONG_PTR tag;
        std::string* bytes;
        LRESULT answer;
    };
    // A valid hand-over under the wrong tag and junk under the right one are both answered FALSE.
    // Only the third case has both right, so the handler runs once.
    for (auto [tag, bytes, answer] :
         {Case{1, &good, FALSE}, Case{0x4E494D42, &junk, FALSE}, Case{0x4E494D42, &good, TRUE}}) {
        COPYDATASTRUCT data{tag, static_cast<DWORD>(bytes->size()), bytes->data()};
        EXPECT_EQ(::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), answer);
    }
    EXPECT_EQ(received, 1);
}

}  // namespace
