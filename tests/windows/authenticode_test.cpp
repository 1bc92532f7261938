// The Authenticode signatures the release tooling puts on the installer, the program and the uninstaller, checked
// through the Windows trust API under Wine. The test certificate is a throwaway self-signed one, so no answer can
// be "trusted"; what is checked is what the signature itself decides: it is there, and it covers the file (one
// flipped byte breaks it), as against a file that carries none.
#include <windows.h>
// After windows.h.
#include <gtest/gtest.h>
#include <softpub.h>
#include <wintrust.h>

#include <filesystem>
#include <string>

#include "installed_copy.h"

namespace {
namespace fs = std::filesystem;
using installed::quoted;

const fs::path kFixtures = NIMBO_UPDATE_FIXTURES;
const fs::path kInstaller =
    kFixtures / "installers" /
    ("nimbo-reminders-" + std::string(NIMBO_TEST_CURRENT_VERSION) + "-windows-x86_64-setup.exe");

// WinVerifyTrust's answer for `file` with the generic Authenticode policy, no user interface, no revocation check
// (there is no network here).
LONG trust(const fs::path& file) {
    std::wstring path = fs::absolute(file).wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG answer = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
    return answer;
}

// A signature that is there and matches the file: only the certificate's trust is left to decide.
bool signature_holds(LONG answer) {
    return answer == ERROR_SUCCESS || answer == CERT_E_UNTRUSTEDROOT || answer == CERT_E_CHAINING ||
           answer == TRUST_E_EXPLICIT_DISTRUST || answer == CERT_E_UNTRUSTEDTESTROOT;
}

std::string hex(LONG answer) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(answer));
    return text;
}

// A copy of `file` with one byte of its code changed (well inside the file, outside its signature).
fs::path tampered_copy(const fs::path& file, const fs::path& folder) {
    auto bytes = installed::read_file(file);
    EXPECT_GT(bytes.size(), 0x2000u);
    bytes[0x1800] = static_cast<char>(bytes[0x1800] ^ 0x01);
    auto copy = folder / ("tampered-" + file.filename().string());
    installed::write_file(copy, bytes);
    return copy;
}

class Authenticode : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / L"nimbo-authenticode-test";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(Authenticode, TheInstallerItsProgramAndItsUninstallerAreSignedAndAFlippedByteBreaksIt) {
    auto target = folder_ / L"installed";
    // Silent, into a folder of the test's own: /D= comes last and unquoted.
    ASSERT_EQ(installed::run(quoted(kInstaller) + L" /S /D=" + fs::absolute(target).wstring()), 0u);
    for (const auto& file : {kInstaller, target / L"nimbo-reminders.exe", target / L"uninstall.exe"}) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        LONG answer = trust(file);
        EXPECT_TRUE(signature_holds(answer)) << hex(answer);
        LONG broken = trust(tampered_copy(file, folder_));
        EXPECT_TRUE(broken == TRUST_E_BAD_DIGEST || broken == TRUST_E_NOSIGNATURE) << hex(broken);
        EXPECT_FALSE(signature_holds(broken)) << hex(broken);
    }
    installed::run(quoted(target / L"uninstall.exe") + L" /S _?=" + fs::absolute(target).wstring());
}

TEST_F(Authenticode, AFileWithoutASignatureIsToldApart) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    EXPECT_EQ(trust(self), TRUST_E_NOSIGNATURE) << hex(trust(self));
}

}  // namespace
