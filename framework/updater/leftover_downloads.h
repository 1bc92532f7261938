#pragma once
// The private folders update downloads are made in outlive an update that succeeded: the installer runs from its
// folder, and the program it replaces ends before the folder could be removed. The next check removes them.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fw::updater {

// The prefix of every download folder; the platform adds six letters or digits.
inline constexpr const char* kDownloadFolderPrefix = "nimbo-update-";

// Whether `name` is a download folder's name: the prefix, then exactly six ASCII letters or digits.
bool is_download_folder_name(const std::string& name);

struct LeftoverRemoval {
    std::vector<std::filesystem::path> removed;
    std::vector<std::string> failures;  // "<folder>: <reason>", for the log
};

// Removes, in `root` (not below it), the folders named as downloads that are plain folders (no links or junctions)
// owned by this user, without following any link inside them. Anything else of that name is left alone. A folder
// whose files are still in use (an installer that is still ending) is tried again, `attempts` times in all, with
// `pause` between.
LeftoverRemoval remove_leftover_downloads(const std::filesystem::path& root, int attempts = 1,
                                          std::chrono::milliseconds pause = std::chrono::milliseconds(0));

}  // namespace fw::updater
