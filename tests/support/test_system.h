#pragma once
// The few things tests ask of the system whose form differs by platform. Defined in tests/support/posix/ or
// tests/support/win32/, as the build chooses.
#include <filesystem>
#include <optional>
#include <string>

namespace fw::fake {

// The permission bits of a file or folder (for example 0600) where the platform has them; none on Windows, where
// the access list inherited from the user's profile folder keeps the data private.
std::optional<unsigned> posix_mode(const std::filesystem::path& path);

// A file name that has no UTF-8 form: bytes that are not UTF-8 on POSIX, a lone UTF-16 surrogate on Windows.
std::filesystem::path unshowable_file_name();

// Sets or (with no value) removes an environment variable of this process.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// Makes `link` a link to the folder `target` as the platform makes them (a symbolic link on POSIX; on Windows a
// junction, the reparse point any user may make). False, with the reason in `why`, where the system cannot.
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link, std::string& why);

// How far below the top the calling thread's scheduling priority stands, as a number that grows as the thread
// gets less of the processor: its nice value on POSIX, the negated thread priority on Windows.
int thread_priority_level();

}  // namespace fw::fake

// Checks that `path` is private to the user: its permission bits equal `mode` where the platform has them.
#define EXPECT_OWNER_ONLY(path, mode)                                                \
    do {                                                                             \
        if (auto actual_mode = ::fw::fake::posix_mode(path)) {                       \
            EXPECT_EQ(*actual_mode, static_cast<unsigned>(mode)) << (path).string(); \
        }                                                                            \
    } while (false)
