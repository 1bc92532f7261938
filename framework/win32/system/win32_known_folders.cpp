#include "framework/win32/system/win32_known_folders.h"

// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

namespace fw::win32 {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* label) {
    PWSTR raw = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
    // The buffer is the caller's to free even when the call fails.
    std::filesystem::path path = SUCCEEDED(result) && raw ? std::filesystem::path(raw) : std::filesystem::path();
    ::CoTaskMemFree(raw);
    if (FAILED(result)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
        return fail(std::string(label) + ": SHGetKnownFolderPath failed (" + code + ")");
    }
    if (path.empty() || !path.is_absolute()) return fail(std::string(label) + ": no folder");
    return path;
}

}  // namespace

Result<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData, "app_data_dir"); }

Result<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads, "downloads"); }

}  // namespace fw::win32
