#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/system/file_ops.h"

namespace fw::files {

int open_private(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // A file left by an earlier run may carry wider permissions.
    if (::fchmod(fd, 0600) != 0) {
        // close may overwrite errno, and the caller needs the reason fchmod failed.
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int create_private(const std::filesystem::path& path) {
    // O_EXCL fails when the name exists, even as a link, so the file is new and its mode needs no
    // correction.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int create_unique_private(const std::filesystem::path& dir, const std::string& prefix, std::filesystem::path& made) {
    std::string name = (dir / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);  // mode 0600
    int error = errno;
    // Set on failure too, so the name counts only when the descriptor is valid. Building the path
    // may change errno, hence the saved copy.
    made = std::filesystem::path(buffer.data());
    errno = error;
    return fd;
}

int create_unique_private_dir(const std::filesystem::path& dir, const std::string& prefix,
                              std::filesystem::path& made) {
    std::string pattern = (dir / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return errno;  // mode 0700
    made = pattern;
    return 0;
}

bool is_own_plain_folder(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder does not pass.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

int remove_tree(const std::filesystem::path& path) {
    // remove_all looks at each entry with symlink_status: a link is unlinked, never descended into.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec ? ec.value() : 0;
}

int read_regular_file(const std::filesystem::path& path, std::string& content) {
    auto kind_error = [](const struct stat& st) {
        if (S_ISREG(st.st_mode)) return 0;
        return S_ISDIR(st.st_mode) ? EISDIR : not_regular_file;
    };
    // Asked before opening, so that no device is ever opened (opening some has effects of its own); asked again
    // of what was opened, in case another file took its place meanwhile. O_NONBLOCK makes that open of a FIFO
    // return at once instead of waiting for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (int error = kind_error(st)) return error;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fstat(fd, &st) == 0 ? kind_error(st) : errno;
    if (error == 0) {
        content.clear();
        char chunk[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            content.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return error;
}

int write_all(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take only part: if 4 of 10 bytes go out, the next round starts at offset 4
        // with 6 left.
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

int flush(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // An existing target is replaced in one step, but both paths must be on the same file system.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int make_private_dir(const std::filesystem::path& dir) { return ::mkdir(dir.c_str(), 0700) == 0 ? 0 : errno; }

void sync_folder(const std::filesystem::path& dir) {
    // Syncing the folder makes a rename or new entry in it last through a crash. It is best
    // effort: failures are not reported.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

const char* home_variable() { return "HOME"; }

std::optional<std::filesystem::path> home_folder() {
    const char* home = std::getenv(home_variable());
    // An empty variable counts as unset; otherwise it would give an empty, relative path.
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home);
}

std::string path_text(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(std::string(text)); }

long process_id() { return static_cast<long>(::getpid()); }

std::string error_text(int error) {
    if (error == not_regular_file) return "not a regular file";
    return std::strerror(error);
}

}  // namespace fw::files
