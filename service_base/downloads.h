#pragma once
// Downloads: saved without asking into the user's Downloads folder under a name that overwrites nothing, and
// announced by a desktop notification.
#include <filesystem>
#include <functional>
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

// The download-requested handler: creates the Downloads folder and returns the destination to use.
std::filesystem::path choose_download_destination(const fw::App& app, const std::string& url,
                                                  const std::filesystem::path& proposed);

struct DownloadNotice {
    std::string title, body;
};
DownloadNotice download_notice(std::string_view product_title, const fw::DownloadFinished& finished);

// The download-finished handler: one notification, its result ignored.
void report_download(const fw::App& app, std::string_view product_title, const fw::DownloadFinished& finished);

}  // namespace svc
