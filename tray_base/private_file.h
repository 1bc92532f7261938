#pragma once
// Files and folders that only the user may read: the settings live beside the sign-in cookies.
#include <filesystem>
#include <string_view>

#include "framework/result.h"

namespace tray {

// Creates `dir` and its missing parents; every folder created here gets mode 0700. Existing folders are left
// as they are.
fw::Result<> create_private_dirs(const std::filesystem::path& dir);

// Replaces `path` with `bytes` so that readers see either the old file or the whole new one, never a torn
// write: a temporary file (mode 0600) in the same folder is written, flushed to disk and renamed over `path`.
fw::Result<> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that `write_file_atomically` leaves beside `path` when the process is killed in
// the middle of a write. Only one instance runs, so at start every such file is stale.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace tray
