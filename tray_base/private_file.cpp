#include "tray_base/private_file.h"

#include <cerrno>
#include <string>
#include <vector>

#include "framework/system/file_ops.h"

namespace tray {

namespace fs = std::filesystem;

namespace {

std::string reason(int error, const fs::path& path) {
    return fw::files::error_text(error) + " (" + path.string() + ")";
}

}  // namespace

fw::Result<> create_private_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::vector<fs::path> missing;
    // Climbs until something exists, collecting the deepest folder first. For a/b/c with only a
    // present, `missing` is a/b/c, a/b; the reverse loop below then makes a/b before a/b/c.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        std::error_code error;
        if (fs::exists(p, error)) {
            if (!fs::is_directory(p, error)) return fw::fail("mkdir: " + reason(ENOTDIR, p));
            break;
        }
        missing.push_back(p);
        // A root is its own parent, so without this check the climb would not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        int error = fw::files::make_private_dir(*it);
        if (error == 0) continue;
        std::error_code ignored;
        // Another process may have made it meanwhile; that is fine as long as it is a folder.
        if (error == EEXIST && fs::is_directory(*it, ignored)) continue;
        return fw::fail("mkdir: " + reason(error, *it));
    }
    return {};
}

namespace {
// For settings.json this gives ".settings.json.tmp-", 19 characters, so the cleanup looks for
// names of 25.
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
    // A failed removal does not stop the scan: `increment` sets `error` afresh before it is tested
    // again.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Six random characters follow the prefix.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && it->is_regular_file(error))
            fs::remove(it->path(), error);
    }
}

fw::Result<> write_file_atomically(const fs::path& path, std::string_view bytes) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    fs::path temp;
    int fd = fw::files::create_unique_private(dir, temporary_prefix(path), temp);
    if (fd < 0) return fw::fail("write tmp: " + reason(errno, temp));
    auto abandon = [&](std::string label, int error) {
        if (fd >= 0) fw::files::close(fd);
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fw::fail(std::move(label) + reason(error, temp));
    };

    if (int error = fw::files::write_all(fd, bytes)) return abandon("write tmp: ", error);
    // Flushed before the rename, or a crash could leave the final name pointing at data that had
    // not reached the disk.
    if (int error = fw::files::flush(fd)) return abandon("fsync tmp: ", error);
    int closed = fw::files::close(fd);
    // Marks the descriptor as gone, even after a failed close, so that `abandon` does not close it
    // a second time.
    fd = -1;
    if (closed != 0) return abandon("close tmp: ", closed);
    if (int error = fw::files::replace(temp, path)) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fw::fail("rename: " + reason(error, path));
    }
    // A failure to flush the folder only weakens durability, never correctness, so it is not reported.
    fw::files::sync_folder(dir);
    return {};
}

}  // namespace tray
