#include <stdlib.h>
#include <windows.h>
// After windows.h.
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_system.h"

namespace fw::fake {

std::optional<unsigned> posix_mode(const std::filesystem::path&) { return std::nullopt; }

std::filesystem::path unshowable_file_name() { return std::wstring(L"bad") + wchar_t(0xD800) + L".txt"; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
}

bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link, std::string& why) {
    // A junction: an empty folder given a mount-point reparse point that names the target in NT form. The layout
    // is the reparse buffer's (tag, data length, reserved, then the mount point's offsets and its path buffer).
    std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).wstring();
    std::wstring print = std::filesystem::absolute(target).wstring();
    auto bytes = [](const std::wstring& text) { return static_cast<WORD>(text.size() * sizeof(wchar_t)); };
    std::vector<wchar_t> names(substitute.begin(), substitute.end());
    names.push_back(L'\0');
    names.insert(names.end(), print.begin(), print.end());
    names.push_back(L'\0');
    const WORD header = 8, offsets = 8;
    WORD data_length = static_cast<WORD>(offsets + names.size() * sizeof(wchar_t));
    std::vector<unsigned char> buffer(header + data_length);
    auto put16 = [&](std::size_t at, WORD value) { std::memcpy(buffer.data() + at, &value, sizeof value); };
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, data_length);
    put16(8, 0);                                          // substitute name's offset
    put16(10, bytes(substitute));                         // and length
    put16(12, static_cast<WORD>(bytes(substitute) + 2));  // print name's offset
    put16(14, bytes(print));                              // and length
    std::memcpy(buffer.data() + 16, names.data(), names.size() * sizeof(wchar_t));

    if (!::CreateDirectoryW(link.c_str(), nullptr)) {
        why = "cannot make the folder (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    bool made = folder != INVALID_HANDLE_VALUE &&
                ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  nullptr, 0, &returned, nullptr);
    if (!made) why = "FSCTL_SET_REPARSE_POINT failed with error " + std::to_string(::GetLastError());
    if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made;
}

int thread_priority_level() { return -::GetThreadPriority(::GetCurrentThread()); }

}  // namespace fw::fake
