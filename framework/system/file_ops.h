#pragma once
// The few file-system calls whose form differs between platforms. Both implementations report failures as the C
// library's error numbers, so the modules above keep one code path and their own error labels. Defined by
// framework/posix/ or framework/win32/system/, as the build chooses.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fw::files {

// Opens `path` for writing in binary form, created readable and writable by the owner only and truncated; an
// existing file's permissions are narrowed to the owner too. Returns a descriptor, or -1 with errno set.
int open_private(const std::filesystem::path& path);

// Creates a new file that must not exist yet (a link in its place is refused), owner-only. -1 with errno set.
int create_private(const std::filesystem::path& path);

// Creates a new owner-only file named `prefix` followed by six random characters in `dir` and stores its path in
// `made`. Returns a descriptor, or -1 with errno set.
int create_unique_private(const std::filesystem::path& dir, const std::string& prefix, std::filesystem::path& made);

// Creates a new folder that only its owner may enter, named `prefix` followed by six random characters, in
// `dir`, and stores its path in `made`. 0, or the error number.
int create_unique_private_dir(const std::filesystem::path& dir, const std::string& prefix, std::filesystem::path& made);

// The error number for something that is not a regular file (a FIFO, a device, a socket, a pipe), which the C
// library has none for; error_text() names it.
inline constexpr int not_regular_file = 1 << 20;

// Reads the whole of `path` into `content` when it is a regular file; a link to one is followed. Anything else is
// refused without being read, and without waiting: opening a FIFO for reading would wait for a writer for ever (a
// start that never shows its window), and reading a device may never end. Not inherited by programs this process
// starts. 0, or the error number: EISDIR for a folder, `not_regular_file` for any other kind of file.
int read_regular_file(const std::filesystem::path& path, std::string& content);

// Writes every byte, going on after short writes and interruptions. 0, or the error number.
int write_all(int fd, std::string_view bytes);

// Makes the file's data durable (fsync, FlushFileBuffers). 0, or the error number.
int flush(int fd);

// Closes the descriptor. 0, or the error number.
int close(int fd);

// Renames `from` to `to`, replacing an existing `to` in one step: readers see the old or the new file, never
// none. 0, or the error number.
int replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes one folder that only its owner may enter. 0, or the error number (EEXIST when something is there).
int make_private_dir(const std::filesystem::path& dir);

// Whether `path` is itself a folder (not a link, junction or other reparse point to one) owned by the user this
// process runs as.
bool is_own_plain_folder(const std::filesystem::path& path);

// Removes the folder `path` and everything in it without following any link or junction inside it (such an entry
// is removed itself, never what it points to). Goes on past entries it cannot remove; 0, or the first error number.
int remove_tree(const std::filesystem::path& path);

// Makes a finished rename in `dir` durable where the platform needs a separate step for it. Best effort: a
// failure only weakens durability.
void sync_folder(const std::filesystem::path& dir);

// The environment variable naming the user's home folder: "HOME", or "USERPROFILE" on Windows.
const char* home_variable();

// The user's home folder from that variable, when it is set and not empty.
std::optional<std::filesystem::path> home_folder();

// A path as UTF-8 text, for messages and names. A name that has no UTF-8 form (bytes that are not UTF-8 on POSIX,
// a lone surrogate on Windows) comes out as text that is not valid UTF-8, so a caller can tell. Never throws.
std::string path_text(const std::filesystem::path& path);

// The path that UTF-8 `text` names (on Windows a narrow string would otherwise be read in the ANSI code page).
std::filesystem::path path_from_text(std::string_view text);

// This process's identifier.
long process_id();

// The text for an error number.
std::string error_text(int error);

}  // namespace fw::files
