/*
 * Identifies a regular file on disk through a single open handle, so the values belong to the same
 * file even if the path is replaced meanwhile. Folders, devices and whatever cannot be opened or
 * queried give nullopt.
 */
#include <windows.h>

#include "framework/system/file_identity.h"

namespace fw::files {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    // No access rights asked for: the attributes are readable even while another program has the file open.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    bool read = GetFileInformationByHandle(file, &info) != 0;
    // After a failed query info may still be all zeros, which would pass the folder test, so read
    // comes first.
    bool regular = read && GetFileType(file) == FILE_TYPE_DISK &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    if (!regular) return std::nullopt;
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    // Widened before the shift, or the high half would be lost: halves 1 and 5 give 4294967301.
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME counts 100-nanosecond steps.
    auto ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                 info.ftLastWriteTime.dwLowDateTime;
    identity.modified_ns = static_cast<std::int64_t>(ticks) * 100;
    return identity;
}

}  // namespace fw::files
