#pragma once
// The user's folders as the shell knows them (they may be moved, for example onto another drive).
#include <filesystem>

#include "framework/result.h"

namespace fw::win32 {

// Roaming application data (FOLDERID_RoamingAppData): the root of the per-user data folder.
Result<std::filesystem::path> roaming_app_data();

// The Downloads folder (FOLDERID_Downloads).
Result<std::filesystem::path> downloads_folder();

}  // namespace fw::win32
