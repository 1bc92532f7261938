#pragma once
// Which version of a file a path names, cheaply: a reader that keeps what it last read can tell from this alone
// whether the file changed since (another program's edit, a rename over it) without reading it again. Defined by
// framework/posix/ or framework/win32/system/, as the build chooses.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace fw::files {

struct FileIdentity {
    std::uint64_t device = 0;  // the volume
    std::uint64_t file = 0;    // the inode, or the volume's file index
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // last write, in nanoseconds of the platform's own epoch

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file `path` names (links followed, as a reader opens it); nothing when there is none or it
// is not a regular file.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace fw::files
