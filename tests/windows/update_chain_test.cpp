// The whole update chain under Wine, driven by the installed program itself: the current version, installed by its
// passive installer and built to trust the build's test key, reads the release feed on the release host over HTTPS
// (tools/sandbox serves NIMBO_TEST_RELEASES there), downloads the next version's installer, verifies it, runs it in
// passive mode and ends with 0; the installer replaces it and starts the new version, which removes the download
// folder the installer ran from. A tampered package and an older signed release that the feed passes off as the
// next version are refused, and nothing is run.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "installed_copy.h"

namespace fs = std::filesystem;
using namespace installed;

namespace {

const fs::path kFixtures = NIMBO_UPDATE_FIXTURES;
const std::string kCurrent = NIMBO_TEST_CURRENT_VERSION;
const std::string kNext = NIMBO_TEST_NEXT_VERSION;
const char* const kPlatform = "windows-x86_64";

std::wstring wide(const std::string& text) { return fs::path(text).wstring(); }

fs::path installer_of(const std::string& version) {
    return kFixtures / "installers" / ("nimbo-reminders-" + version + "-windows-x86_64-setup.exe");
}

// The folder the release host serves (a Unix path from the sandbox, reached through Wine's drive for "/").
fs::path served_folder() {
    wchar_t value[2048] = {};
    DWORD length = ::GetEnvironmentVariableW(L"NIMBO_TEST_RELEASES", value, 2048);
    if (length == 0 || length >= 2048) return {};
    return fs::path(std::wstring(L"Z:") + value);
}

// Publishes a feed on the release host: the next version's manifest with `signature` for its installer, and
// `package` as the bytes served under the installer's name. Nothing at all when `package` is empty.
void publish(const fs::path& served, const std::string& signature, const std::string& package) {
    std::error_code ignored;
    fs::remove_all(served / "desktop", ignored);
    fs::create_directories(served / "desktop");
    if (package.empty()) return;
    auto manifest = nlohmann::json::parse(read_file(kFixtures / "feed" / "latest.json"));
    manifest["platforms"][kPlatform]["signature"] = signature;
    auto url = manifest["platforms"][kPlatform]["url"].get<std::string>();
    write_file(served / "desktop" / "latest.json", manifest.dump(2));
    write_file(served / "desktop" / url.substr(url.rfind('/') + 1), package);
}

std::string signature_in(const fs::path& feed) {
    return nlohmann::json::parse(read_file(feed / "latest.json"))["platforms"][kPlatform]["signature"];
}

// The version a program carries in its version resource: the numeric product version and the text, which must
// agree ("" when they do not).
std::string resource_version(const fs::path& program) {
    DWORD ignored = 0;
    DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !::GetFileVersionInfoW(program.c_str(), 0, size, block.data())) return "";
    VS_FIXEDFILEINFO* fixed = nullptr;
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed) return "";
    if (!::VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\ProductVersion", reinterpret_cast<void**>(&text),
                          &length) ||
        !text)
        return "";
    auto numeric = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                   std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                   std::to_string(HIWORD(fixed->dwProductVersionLS));
    return fs::path(text).string() == numeric ? numeric : "";
}

// The update download folders in this user's temporary folder.
std::vector<fs::path> download_folders() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("nimbo-update-")) found.push_back(it->path());
    }
    return found;
}

// The installed program, started as a user starts it, with what it writes to its standard error in a file.
struct Started {
    HANDLE process = nullptr;
    DWORD pid = 0;
    DWORD start_error = 0;
    fs::path log;

    explicit Started(const fs::path& log_file) : log(log_file) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE out = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            start_error = ::GetLastError();
            return;
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        PROCESS_INFORMATION info{};
        std::wstring command = L"\"" + installed_program().wstring() + L"\" --start-minimised";
        if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
            ::CloseHandle(info.hThread);
            process = info.hProcess;
            pid = info.dwProcessId;
        } else {
            start_error = ::GetLastError();
        }
        ::CloseHandle(out);
    }
    ~Started() {
        if (process) ::CloseHandle(process);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // The first line of the log that starts with `prefix`, waiting for it up to `seconds`.
    std::string wait_for_line(const std::string& prefix, int seconds) const {
        for (int i = 0; i < seconds * 10; ++i, ::Sleep(100)) {
            auto text = read_file(log);
            for (std::size_t at = 0; at < text.size();) {
                auto end = text.find('\n', at);
                if (end == std::string::npos) break;  // a line still being written
                auto line = text.substr(at, end - at);
                if (line.starts_with(prefix)) return line;
                at = end + 1;
            }
        }
        return "";
    }
    // Why it is not running: the error that kept it from starting, or its exit code and what it wrote.
    std::string diagnosis() const {
        if (!process) return "not started: error " + std::to_string(start_error);
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        return "ended with " + std::to_string(code) + "; it wrote:\n" + read_file(log);
    }
    bool running() const { return process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
    // Its exit code once it has ended within `seconds`, STILL_ACTIVE otherwise.
    DWORD exit_code(int seconds) const {
        DWORD code = STILL_ACTIVE;
        if (::WaitForSingleObject(process, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process, &code);
        return code;
    }
};

class UpdateChain : public ::testing::Test {
protected:
    void SetUp() override {
        served_ = served_folder();
        ASSERT_FALSE(served_.empty())
            << "NIMBO_TEST_RELEASES is not set: run the Windows suite with tools/test-windows, "
               "which serves it on the release host";
        logs_ = fs::temp_directory_path() / ("update-chain-logs-" + std::to_string(::GetTickCount64()));
        fs::create_directories(logs_);
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (DWORD pid = running_copy()) close_copy(pid);
        }
        if (!served_.empty()) publish(served_, "", "");
        if (fs::exists(install_dir() / L"uninstall.exe")) uninstall(L" /S /PURGE");
        std::error_code ignored;
        fs::remove_all(data_dir(), ignored);
        fs::remove_all(logs_, ignored);
    }

    fs::path served_, logs_;
};

TEST_F(UpdateChain, TheInstalledProgramFindsVerifiesAndRunsTheNextInstallerAndRefusesATamperedOrReplayedOne) {
    // Installed as a user installs it, with no feed published yet (the check at its start finds none); the copy
    // the installer started is ended as the user would.
    publish(served_, "", "");
    ASSERT_EQ(run(quoted(installer_of(kCurrent)) + L" /PASSIVE"), 0u);
    DWORD first = wait_for_running_copy();
    ASSERT_NE(first, 0u) << "the passive install did not start the program";
    ASSERT_EQ(close_copy(first), 0u);
    ASSERT_EQ(resource_version(installed_program()), kCurrent);
    for (const auto& folder : download_folders()) fs::remove_all(folder);

    // The user's session and choices, which the update must keep.
    write_file(data_dir() / "cookies.json",
               R"([{"url":"https://www.nimbo.com/","name":"X-NIMBO-WEB-SESSION-TOKEN","value":"s1",)"
               R"("domain":".nimbo.com","path":"/","secure":true,"httpOnly":true,"expirationDate":4102444800,)"
               R"("sameSite":"lax"}])");
    write_file(data_dir() / "settings.json", R"({"opacity": 1.0, "alwaysOnTop": true, "zoomLevel": 1.25})");

    const auto next_installer = read_file(kFixtures / "feed" / installer_of(kNext).filename());
    const auto next_signature = signature_in(kFixtures / "feed");
    ASSERT_FALSE(next_installer.empty());
    auto tampered = next_installer;
    tampered[tampered.size() / 2] ^= 0x01;
    struct Refused {
        const char* name;
        std::string package;
        std::string signature;
        std::string error;
    } refused[] = {
        {"one flipped byte", tampered, next_signature, "does not match its signature"},
        // The current installer with its own valid signature, served as the next version.
        {"an older signed release", read_file(kFixtures / "old" / installer_of(kCurrent).filename()),
         signature_in(kFixtures / "old"), "signed as version " + kCurrent + ", but the feed offers " + kNext},
    };
    int round = 0;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        publish(served_, c.signature, c.package);
        Started program(logs_ / ("refused-" + std::to_string(++round) + ".log"));
        ASSERT_TRUE(program.running()) << program.diagnosis();
        auto failed = program.wait_for_line("[updater] install failed: ", 90);
        ASSERT_NE(failed, "") << "no refusal; the program wrote:\n" << read_file(program.log);
        EXPECT_NE(failed.find(c.error), std::string::npos) << failed;
        EXPECT_NE(read_file(program.log).find("[updater] found " + kCurrent + " -> " + kNext), std::string::npos)
            << "the program did not find the update on the release host on its own";
        // Nothing was run: the installer would have ended this copy and replaced it.
        ::Sleep(2000);
        EXPECT_TRUE(program.running());
        EXPECT_EQ(resource_version(installed_program()), kCurrent);
        EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion"), wide(kCurrent));
        EXPECT_TRUE(download_folders().empty()) << "a refused download was left behind";
        EXPECT_EQ(close_copy(program.pid), 0u);
    }

    // The real next release: the program installs it on its own and ends with 0 for the installer.
    publish(served_, next_signature, next_installer);
    auto started = std::chrono::steady_clock::now();
    Started program(logs_ / "update.log");
    ASSERT_TRUE(program.running()) << program.diagnosis();
    DWORD old_pid = program.pid;
    EXPECT_EQ(program.exit_code(180), 0u) << "the updated copy did not end with 0; it wrote:\n"
                                          << read_file(program.log);
    EXPECT_NE(read_file(program.log).find("[updater] found " + kCurrent + " -> " + kNext), std::string::npos);
    DWORD restarted = wait_for_running_copy(old_pid);
    ASSERT_NE(restarted, 0u) << "the installer did not start the new version";
    std::cout << "[ NOTE ] from the program's start to the new version's: "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
    EXPECT_EQ(resource_version(installed_program()), kNext);
    EXPECT_EQ(reg_string(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion"), wide(kNext));
    // The new version's first check removes the folder the installer ran from, once the installer has ended.
    std::vector<fs::path> left = download_folders();
    for (int i = 0; i < 300 && !left.empty(); ++i, ::Sleep(100)) left = download_folders();
    EXPECT_TRUE(left.empty()) << "the update's download folder was left behind: " << left.front().string();
    EXPECT_EQ(close_copy(restarted), 0u);

    // Both copies have ended: the user's settings and signed-in session survive, by value.
    auto settings = nlohmann::json::parse(read_file(data_dir() / "settings.json"), nullptr, false);
    ASSERT_TRUE(settings.is_object()) << read_file(data_dir() / "settings.json");
    EXPECT_EQ(settings.value("alwaysOnTop", false), true);
    EXPECT_EQ(settings.value("zoomLevel", 0.0), 1.25);
    auto cookies = nlohmann::json::parse(read_file(data_dir() / "cookies.json"), nullptr, false);
    ASSERT_TRUE(cookies.is_array()) << read_file(data_dir() / "cookies.json");
    bool session_kept = false;
    for (const auto& cookie : cookies) {
        session_kept = session_kept || (cookie.is_object() && cookie.value("name", "") == "X-NIMBO-WEB-SESSION-TOKEN" &&
                                        cookie.value("value", "") == "s1");
    }
    EXPECT_TRUE(session_kept) << cookies.dump();
}

}  // namespace
