// The per-user installer and the update install path under Wine, with installers made and signed by the release
// tooling at build time (tests/windows/make_update_fixtures, a key made for that build only): a passive install
// puts the program, its shortcut and its uninstall entry in place and starts it; an update verified against the
// key, held and run in passive mode replaces a running copy, which ends with 0, and is started again; a tampered or
// replayed package is refused; the uninstaller removes what was installed and keeps the user's data unless asked.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <objbase.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/updater/manifest.h"
#include "framework/updater/minisign.h"
#include "framework/updater/windows_installer.h"
#include "installed_copy.h"

namespace fs = std::filesystem;
using namespace fw::updater;
using namespace installed;

namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const fs::path kFixtures = NIMBO_UPDATE_FIXTURES;
const std::string kCurrent = NIMBO_TEST_CURRENT_VERSION;
const std::string kNext = NIMBO_TEST_NEXT_VERSION;
const fs::path kCurrentInstaller =
    kFixtures / "installers" / ("nimbo-reminders-" + kCurrent + "-windows-x86_64-setup.exe");

// PKEY_AppUserModel_ID and IID_IPropertyStore, spelled out: mingw's import libraries lack some of them.
const PROPERTYKEY kAppIdKey = {{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
const IID kPropertyStore = {0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

struct Shortcut {
    std::wstring target;
    std::wstring app_id;
};

// A shortcut read back through the shell's own interfaces; with `write_app_id`, that id is stored in it first.
Shortcut shell_shortcut(const fs::path& link, const wchar_t* write_app_id = nullptr) {
    Shortcut result;
    IShellLinkW* shell_link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&shell_link))))
        return result;
    IPersistFile* file = nullptr;
    IPropertyStore* store = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(shell_link->QueryInterface(kPropertyStore, reinterpret_cast<void**>(&store)))) {
        if (write_app_id) {
            shell_link->SetPath(L"C:\\windows\\notepad.exe");
            PROPVARIANT value{};
            value.vt = VT_LPWSTR;
            value.pwszVal = const_cast<wchar_t*>(write_app_id);
            store->SetValue(kAppIdKey, value);
            store->Commit();
            file->Save(link.c_str(), TRUE);
            store->Release();
            store = nullptr;
            shell_link->Release();
            file->Release();
            return shell_shortcut(link);
        }
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) result.target = path;
            PROPVARIANT value;
            ::PropVariantInit(&value);
            if (SUCCEEDED(store->GetValue(kAppIdKey, &value)) && value.vt == VT_LPWSTR) result.app_id = value.pwszVal;
            ::PropVariantClear(&value);
        }
    }
    if (store) store->Release();
    if (file) file->Release();
    shell_link->Release();
    return result;
}

// Whether this system's shortcuts keep an AppUserModelID at all: Wine 8's shell link property store is a stub
// that accepts the value and stores nothing, so there the installer's id cannot be read back.
bool shortcuts_keep_app_ids() {
    auto probe = fs::temp_directory_path() / ("app-id-probe-" + std::to_string(::GetTickCount64()) + ".lnk");
    bool kept = shell_shortcut(probe, L"probe.app.id").app_id == L"probe.app.id";
    std::error_code ignored;
    fs::remove(probe, ignored);
    return kept;
}

struct Release {
    Manifest manifest;
    PlatformRelease entry;
    fs::path package;  // the published file the entry's URL names
};

Release published(const fs::path& folder) {
    auto manifest = parse_manifest(read_file(folder / "latest.json"));
    EXPECT_TRUE(manifest) << manifest.error();
    auto entry = select_platform(*manifest, "windows-x86_64");
    EXPECT_TRUE(entry) << entry.error();
    auto name = entry->url.substr(entry->url.rfind('/') + 1);
    return {*manifest, *entry, folder / name};
}

MinisignKey test_key() {
    auto base64 = read_file(kFixtures / "test.pub.base64");
    auto key = parse_public_key(base64.substr(0, base64.find_last_not_of("\r\n") + 1));
    EXPECT_TRUE(key) << key.error();
    return *key;
}

// What the updater does with a downloaded package: copied into a private folder as the platform names it, held,
// verified against the key, the feed's version and this platform.
struct Download {
    fs::path folder = fs::temp_directory_path() / ("nimbo-update-test-" + std::to_string(::GetTickCount64()));
    fs::path package = folder / platform_installer().package_name;
    explicit Download(const std::string& bytes) { write_file(package, bytes); }
    ~Download() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

class WindowsInstaller : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (DWORD pid = running_copy()) close_copy(pid);
        }
        if (fs::exists(install_dir() / L"uninstall.exe")) uninstall(L" /S /PURGE");
        std::error_code ignored;
        fs::remove_all(data_dir(), ignored);
    }
};

TEST_F(WindowsInstaller, PassiveInstallPutsTheProgramItsShortcutAndItsUninstallEntryInPlaceAndStartsIt) {
    // Wine has no WebView2 runtime: the passive mode installs anyway, without a question.
    ASSERT_EQ(run(quoted(kCurrentInstaller) + L" /PASSIVE"), 0u);
    EXPECT_TRUE(fs::is_regular_file(installed_program()));
    EXPECT_TRUE(fs::is_regular_file(install_dir() / L"uninstall.exe"));

    auto link = shell_shortcut(shortcut());
    EXPECT_TRUE(fs::equivalent(fs::path(link.target), installed_program())) << fs::path(link.target).string();
    if (shortcuts_keep_app_ids()) {
        EXPECT_EQ(link.app_id, L"com.nimbo.reminders");
    } else {
        std::cout << "[ NOTE ] this system's shortcuts keep no AppUserModelID; the shortcut's id is not checked\n";
    }

    auto program = L"\"" + installed_program().wstring() + L"\"";
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName"), L"Nimbo Reminders");
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion"), fs::path(kCurrent).wstring());
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"Publisher"), L"Nimbo Reminders developers");
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayIcon"), program + L",0");
    auto uninstaller = L"\"" + (install_dir() / L"uninstall.exe").wstring() + L"\"";
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"UninstallString"), uninstaller);
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"QuietUninstallString"), uninstaller + L" /S");
    auto size_kb = reg_dword(kUninstallKey, L"EstimatedSize");
    ASSERT_TRUE(size_kb);
    auto files = fs::file_size(installed_program()) + fs::file_size(install_dir() / L"uninstall.exe");
    ASSERT_TRUE(fs::exists(install_dir() / L"WebView2Loader.dll")) << "the installer carries the web view's loader";
    files += fs::file_size(install_dir() / L"WebView2Loader.dll");
    auto files_kb = files / 1024;
    EXPECT_NEAR(static_cast<double>(*size_kb), static_cast<double>(files_kb), 4.0);
    // Per user: nothing under the machine's keys.
    HKEY machine = nullptr;
    EXPECT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &machine), ERROR_SUCCESS);

    DWORD started = wait_for_running_copy();
    ASSERT_NE(started, 0u) << "the passive install did not start the program";
    EXPECT_EQ(close_copy(started), 0u);
}

struct Dialogs {
    DWORD pid;
    std::vector<HWND> found;
};

// The visible dialogs (message boxes and the installer's own window) of process `pid`.
std::vector<HWND> dialogs_of(DWORD pid) {
    Dialogs dialogs{pid, {}};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* d = reinterpret_cast<Dialogs*>(data);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            wchar_t class_name[16] = {};
            ::GetClassNameW(window, class_name, 16);
            if (owner == d->pid && ::IsWindowVisible(window) && std::wstring(class_name) == L"#32770")
                d->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialogs));
    return dialogs.found;
}

TEST_F(WindowsInstaller, AnInteractiveInstallSaysWhatToInstallWhenTheWebView2RuntimeIsMissing) {
    const wchar_t* runtime_key = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    struct Case {
        const wchar_t* version;  // the runtime's "pv", or none
        bool told;
    } cases[] = {{nullptr, true}, {L"0.0.0.0", true}, {L"120.0.2210.91", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? fs::path(c.version).string() : "no runtime");
        ::RegDeleteTreeW(HKEY_CURRENT_USER, runtime_key);
        if (c.version) {
            ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, runtime_key, L"pv", REG_SZ, c.version,
                                        static_cast<DWORD>((std::wcslen(c.version) + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring command = quoted(kCurrentInstaller);
        ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                     &process));
        ::CloseHandle(process.hThread);
        std::vector<HWND> shown;
        for (int i = 0; i < 300 && shown.empty(); ++i, ::Sleep(100)) shown = dialogs_of(process.dwProcessId);
        ASSERT_FALSE(shown.empty()) << "the installer showed nothing";
        ::Sleep(300);  // a message box comes before any page; give a page time to be the only one
        std::wstring text;
        for (HWND dialog : dialogs_of(process.dwProcessId)) {
            wchar_t buffer[1024] = {};
            if (::GetDlgItemTextW(dialog, 0xFFFF, buffer, 1024) > 0) text = buffer;
        }
        EXPECT_EQ(text.find(L"needs the Microsoft Edge WebView2 Runtime") != std::wstring::npos, c.told)
            << fs::path(text).string();
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, 10000);
        ::CloseHandle(process.hProcess);
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, runtime_key);
    EXPECT_FALSE(fs::exists(installed_program())) << "nothing is installed before the user agrees";
}

TEST_F(WindowsInstaller, AVerifiedUpdateReplacesTheRunningCopyWhichEndsWithZeroAndKeepsTheUsersData) {
    ASSERT_NO_FATAL_FAILURE(install_silently(kCurrentInstaller));
    ASSERT_TRUE(check_installed_copy(installed_program()));
    write_file(data_dir() / "cookies.json",
               R"([{"url":"https://www.nimbo.com/","name":"X-NIMBO-WEB-SESSION-TOKEN","value":"s1",)"
               R"("domain":".nimbo.com","path":"/","secure":true,"httpOnly":true,"expirationDate":4102444800,)"
               R"("sameSite":"lax"}])");
    // The user's own choices, which the program keeps (it adds keys of its own as it runs, and pins the opacity).
    write_file(data_dir() / "settings.json", R"({"opacity": 1.0, "alwaysOnTop": true, "zoomLevel": 1.25})");
    ASSERT_EQ(run(quoted(installed_program()) + L" --start-minimised", 0), static_cast<DWORD>(STILL_ACTIVE));
    DWORD old_copy = wait_for_running_copy();
    ASSERT_NE(old_copy, 0u);
    HANDLE old_process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, old_copy);
    ASSERT_TRUE(old_process);

    auto release = published(kFixtures / "feed");
    auto signature = parse_signature(release.entry.signature);
    ASSERT_TRUE(signature) << signature.error();
    Download download(read_file(release.package));
    auto held = hold_package(download.package);
    ASSERT_TRUE(held) << held.error();
    // Held: it can be read, but not rewritten, renamed or deleted until it has run.
    EXPECT_EQ(::CreateFileW(download.package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(::MoveFileExW(download.package.c_str(), (download.folder / L"moved.exe").c_str(), 0));
    EXPECT_FALSE(::DeleteFileW(download.package.c_str()));
    auto verified = verify_release_package(download.package, test_key(), *signature, release.manifest.version_text,
                                           "windows-x86_64");
    ASSERT_TRUE(verified) << verified.error();

    auto installed = run_passive_installer(download.package, installed_program());
    ASSERT_TRUE(installed) << installed.error();
    held->reset();

    DWORD old_code = STILL_ACTIVE;
    ASSERT_EQ(::WaitForSingleObject(old_process, 30000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(old_process, &old_code);
    ::CloseHandle(old_process);
    EXPECT_EQ(old_code, 0u) << "the copy the installer replaced did not end through its exit request";
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion"), fs::path(kNext).wstring());
    DWORD new_copy = wait_for_running_copy(old_copy);
    EXPECT_NE(new_copy, 0u) << "the installer did not start the program again";
    if (new_copy) {
        EXPECT_EQ(close_copy(new_copy), 0u);
    }
    // Both copies have ended: what they wrote is on disk. The user's settings and the signed-in session survive.
    auto settings = nlohmann::json::parse(read_file(data_dir() / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << read_file(data_dir() / "settings.json");
    EXPECT_EQ(settings.value("alwaysOnTop", false), true);
    EXPECT_EQ(settings.value("zoomLevel", 0.0), 1.25);
    auto cookies = nlohmann::json::parse(read_file(data_dir() / "cookies.json"), nullptr, false);
    ASSERT_TRUE(cookies.is_array()) << read_file(data_dir() / "cookies.json");
    bool session_kept = false;
    for (const auto& cookie : cookies)
        session_kept = session_kept || (cookie.is_object() && cookie.value("name", "") == "X-NIMBO-WEB-SESSION-TOKEN");
    EXPECT_TRUE(session_kept) << cookies.dump();
}

TEST_F(WindowsInstaller, ATamperedOrReplayedPackageIsRefused) {
    auto current = published(kFixtures / "feed");
    auto old = published(kFixtures / "old");
    auto tampered = read_file(current.package);
    tampered[tampered.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;
        std::string signature;
        std::string offered_version;
        std::string error;
    } cases[] = {
        {"one flipped byte", tampered, current.entry.signature, kNext, "does not match its signature"},
        // The older installer with its own valid signature, offered by a feed that claims a newer version.
        {"an older signed release", read_file(old.package), old.entry.signature, kNext,
         "signed as version " + kCurrent + ", but the feed offers " + kNext},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto signature = parse_signature(c.signature);
        ASSERT_TRUE(signature) << signature.error();
        Download download(c.bytes);
        auto held = hold_package(download.package);
        ASSERT_TRUE(held) << held.error();
        auto verified =
            verify_release_package(download.package, test_key(), *signature, c.offered_version, "windows-x86_64");
        ASSERT_FALSE(verified);
        EXPECT_NE(verified.error().find(c.error), std::string::npos) << verified.error();
    }
}

TEST_F(WindowsInstaller, TheUninstallerRemovesWhatWasInstalledAndKeepsTheUsersDataUnlessAskedToRemoveIt) {
    for (bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "with /PURGE" : "without /PURGE");
        ASSERT_NO_FATAL_FAILURE(install_silently(kCurrentInstaller));
        write_file(data_dir() / "settings.json", "{}\n");
        write_file(data_dir() / "cookies.json", "[]\n");
        // Launch at login, as the program's own setting writes it.
        HKEY run_key = nullptr;
        ASSERT_EQ(
            ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run_key, nullptr),
            ERROR_SUCCESS);
        auto value = L"\"" + installed_program().wstring() + L"\"";
        ::RegSetValueExW(run_key, L"Nimbo Reminders", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(run_key);

        ASSERT_NO_FATAL_FAILURE(uninstall(purge ? L" /S /PURGE" : L" /S"));
        EXPECT_FALSE(fs::exists(install_dir()));
        EXPECT_FALSE(fs::exists(shortcut()));
        EXPECT_FALSE(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName"));
        EXPECT_FALSE(reg_string(HKEY_CURRENT_USER, kRunKey, L"Nimbo Reminders"));
        EXPECT_EQ(fs::exists(data_dir() / "settings.json"), !purge);
        EXPECT_EQ(fs::exists(data_dir() / "cookies.json"), !purge);
    }
}

TEST_F(WindowsInstaller, OnlyACopyTheInstallerPutInPlaceCanUpdateItself) {
    auto built = check_installed_copy(fs::absolute(NIMBO_PROGRAM_FROM_TESTS));
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("not an installed copy: "), std::string::npos) << built.error();
    ASSERT_NO_FATAL_FAILURE(install_silently(kCurrentInstaller));
    EXPECT_TRUE(check_installed_copy(installed_program()));
    // The update installs over the folder of the copy that runs, wherever it was installed.
    auto line = installer_command_line(L"C:\\temp\\setup.exe", installed_program());
    EXPECT_EQ(line, L"\"C:\\temp\\setup.exe\" /PASSIVE /D=" + install_dir().wstring());
}

}  // namespace
