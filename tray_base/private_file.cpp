#include "tray_base/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tray {

namespace fs = std::filesystem;

namespace {

std::string reason(int error, const fs::path& path) {
    return std::string(std::strerror(error)) + " (" + path.string() + ")";
}

// Flushes a rename to disk; a failure only weakens durability, never correctness, so it is not reported.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

fw::Result<> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::vector<fs::path> missing;
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return fw::fail("mkdir: " + reason(ENOTDIR, p));
            break;
        }
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        int error = errno;
        struct stat info {};
        // Another process may have made it meanwhile; that is fine as long as it is a folder.
        if (error == EEXIST && ::stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return fw::fail("mkdir: " + reason(error, *it));
    }
    return {};
}

namespace {
std::string temporary_prefix(const fs::path& path) {
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += ".tmp-";
    return prefix;
}
}  // namespace

void remove_stale_temporaries(const fs::path& path) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = temporary_prefix(path);
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // mkostemp's six random characters follow the prefix.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && it->is_regular_file(error))
            fs::remove(it->path(), error);
    }
}

fw::Result<> write_file_atomically(const fs::path& path, std::string_view bytes) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string base = temporary_prefix(path);
    base += "XXXXXX";
    std::string name = (dir / base).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');

    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return fw::fail("write tmp: " + reason(errno, name));
    const fs::path temp(buffer.data());
    auto abandon = [&](std::string label, int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fw::fail(std::move(label) + reason(error, temp));
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("write tmp: ", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("fsync tmp: ", errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon("close tmp: ", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fw::fail("rename: " + reason(error, path));
    }
    sync_folder(dir);
    return {};
}

}  // namespace tray
