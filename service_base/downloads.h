#pragma once
// Downloads: saved without asking into the user's Downloads folder under a name that overwrites nothing, and
// announced by a desktop notification.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace svc {

// The desktop's Downloads folder, else "$HOME/Downloads", else "./Downloads".
std::filesystem::path downloads_folder(const fw::App& app);

// A file name the server suggested, made safe to use inside the Downloads folder: only the text after the last
// "/" or "\" counts, control characters go, trailing dots and spaces go, and a name that would address a
// device on Windows (CON, NUL.txt, COM1 ...) gets the stem "download". Nothing safe left: "download".
std::string safe_download_name(std::string_view name);

// The name to save under: the final component of the proposed path, else the last segment of the URL's path as
// written (percent-escapes kept), else "download"; then made safe.
std::string download_file_name(std::string_view url, const std::filesystem::path& proposed);

// True when something (a file, a folder, even a dangling link) already has this name.
using PathTaken = std::function<bool(const std::filesystem::path&)>;
bool path_taken(const std::filesystem::path& path);

// `folder`/`name` when that is free, else the first free "stem (n).ext" for n = 1..9999, else a name made
// unique with a time stamp and a random suffix, so that an existing file is never overwritten.
std::filesystem::path free_destination(const std::filesystem::path& folder, const std::string& name,
                                       const PathTaken& taken = path_taken);

// The destinations chosen for downloads that have not finished yet. The engine creates a file only once data
// arrives, so downloads of one name started together would all find the name free; a chosen name counts as taken
// from the moment it is chosen until its download ends. Managed state of the main window's handlers.
struct DownloadsInFlight {
    std::mutex lock;
    // Each reserved destination with its download's URL: a backend that reports a failed download without its
    // path (WebView2) frees the reservation by the URL.
    std::map<std::filesystem::path, std::string> destinations;
};

// The download-requested handler. A download the user's input does not account for (user_action_gates.h) is
// refused: the result is empty, which cancels it without a file or a notification. Otherwise it creates the
// Downloads folder and returns the destination to use, reserved until the download ends.
std::filesystem::path choose_download_destination(const fw::App& app, const std::string& url,
                                                  const std::filesystem::path& proposed);

struct DownloadNotice {
    std::string title, body;
};
DownloadNotice download_notice(std::string_view product_title, const fw::DownloadFinished& finished);

// The download-finished handler: frees the reserved name and shows one notification, its result ignored. A
// download the engine calls a success whose file is not there (not a regular file at its path) is announced as
// failed: the user is never sent to look for a file that does not exist.
void report_download(const fw::App& app, std::string_view product_title, const fw::DownloadFinished& finished);

}  // namespace svc
