/*
 * Finds download folders directly inside a given root and removes them, retrying those that fail.
 * A folder has to pass both the name test and the ownership test before it is touched, and the
 * ownership test is repeated before each retry.
 */
#include "framework/updater/leftover_downloads.h"

#include <thread>

#include "framework/system/file_ops.h"

namespace fw::updater {
namespace fs = std::filesystem;

bool is_download_folder_name(const std::string& name) {
    const std::string prefix = kDownloadFolderPrefix;
    // The prefix has 13 characters, so a match such as "nimbo-update-a1B2c3" has exactly 19.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
    for (char c : name.substr(prefix.size())) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}

namespace {

std::vector<fs::path> candidates(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With `ec`, a root that is missing or unreadable ends the loop instead of throwing, and what
    // was found so far is kept.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // Named as a download, and itself a folder of this user: a link of that name, or a folder someone else
        // made in a shared temporary folder, is none of ours.
        if (is_download_folder_name(files::path_text(path.filename())) && files::is_own_plain_folder(path))
            found.push_back(path);
    }
    return found;
}

}  // namespace

LeftoverRemoval remove_leftover_downloads(const fs::path& root, int attempts, std::chrono::milliseconds pause) {
    LeftoverRemoval result;
    auto pending = candidates(root);
    for (int attempt = 1; !pending.empty(); ++attempt) {
        std::vector<fs::path> failed;
        std::vector<std::string> reasons;
        for (const auto& folder : pending) {
            if (int error = files::remove_tree(folder)) {
                failed.push_back(folder);
                reasons.push_back(files::path_text(folder) + ": " + files::error_text(error));
            } else {
                result.removed.push_back(folder);
            }
        }
        // The first pass runs even when `attempts` is 0. Reasons from earlier passes are dropped,
        // so `failures` describes the last one only.
        if (failed.empty() || attempt >= attempts) {
            result.failures = std::move(reasons);
            break;
        }
        pending.clear();
        // A folder that has vanished or changed hands since is dropped here and appears in neither
        // result list.
        for (auto& folder : failed)
            if (files::is_own_plain_folder(folder)) pending.push_back(std::move(folder));
        std::this_thread::sleep_for(pause);
    }
    return result;
}

}  // namespace fw::updater
