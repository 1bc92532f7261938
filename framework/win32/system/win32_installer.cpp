// Installing updates on Windows: the package is the per-user installer of the release tooling. It is downloaded
// as "setup.exe", held open so that nothing can change or replace it from before its verification until it runs,
// and started in its passive mode over the folder of the running copy. The installer asks the running copy to
// exit (an ordinary exit request, so the exit work runs and the program ends with 0), replaces it and starts the
// new version; this process only waits for that, and hears of a failure when the installer ends first.
#include <windows.h>

#include <string>

#include "framework/updater/windows_installer.h"
#include "framework/win32/system/win32_process.h"
#include "framework/win32/system/win32_text.h"

namespace fw::updater {
namespace fs = std::filesystem;

namespace {

// The installer's uninstaller lies beside every copy it installed; a program without one (a build folder, an
// unpacked archive) was not installed by it, and an installer run over its folder would install a second copy
// instead of replacing this one.
constexpr const wchar_t* kUninstaller = L"uninstall.exe";

std::string last_error_text(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
    auto narrow = win32::narrow(text);
    return narrow.empty() ? "error " + std::to_string(error) : narrow;
}

Result<fs::path> running_program() {
    std::wstring path = win32::own_program_path();
    if (path.empty()) return fail("cannot find the running program (" + last_error_text(::GetLastError()) + ")");
    return fs::path(path);
}

}  // namespace

Result<> check_installed_copy(const fs::path& program) {
    std::error_code ec;
    if (!fs::is_regular_file(program.parent_path() / kUninstaller, ec)) {
        return fail("not an installed copy: " + win32::narrow(program.wstring()) + " (no " +
                    win32::narrow(kUninstaller) + " beside it)");
    }
    return {};
}

Result<std::shared_ptr<void>> hold_package(const fs::path& package) {
    // Readers may share it (hashing it, starting it); writers, renames and deletions are refused while held.
    HANDLE file = ::CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return fail("install: cannot hold the package: " + last_error_text(::GetLastError()));
    }
    return std::shared_ptr<void>(file, [](void* handle) { ::CloseHandle(static_cast<HANDLE>(handle)); });
}

std::wstring installer_command_line(const fs::path& installer, const fs::path& program) {
    // /D= takes the rest of the line, unquoted, and must come last.
    return win32::quote_argument(installer.wstring()) + L" /PASSIVE /D=" + program.parent_path().wstring();
}

Result<> run_passive_installer(const fs::path& installer, const fs::path& program) {
    std::wstring command = installer_command_line(installer, program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(installer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          program.parent_path().c_str(), &startup, &process)) {
        return fail("install: cannot start the installer: " + last_error_text(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    // On success the installer ends this process through its exit request before it ends itself; reaching the
    // end of the wait means it gave up (or finished without needing to close this copy).
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    if (code != 0) return fail("install: the installer ended with code " + std::to_string(code));
    return {};
}

PlatformInstaller platform_installer() {
    auto program = running_program();
    if (!program) {
        auto refuse = [reason = program.error()]() -> Result<> { return fail("not an installed copy: " + reason); };
        return {.installable = refuse, .install = [refuse](const fs::path&) { return refuse(); }};
    }
    return {.installable = [program = *program] { return check_installed_copy(program); },
            .install = [program = *program](const fs::path& package) -> Result<> {
                if (auto ok = check_installed_copy(program); !ok) return ok;
                return run_passive_installer(package, program);
            },
            .hold = hold_package,
            .package_name = "setup.exe"};
}

}  // namespace fw::updater
