#pragma once
// A program installed by the system's package manager (the .deb) carries a marker beside its executable:
//   <folder of the program>/system-package.json   {"manager": "dpkg", "package": "nimbo-reminders"}
// Such a copy is the package manager's to replace: the updater reports a newer release but installs nothing, as
// for any other copy that cannot update itself. The marker is a fact of the install, not of the build, so the one
// release build serves both the per-user bundle and the package.
#include <filesystem>

#include "framework/result.h"

namespace fw::updater {

inline constexpr const char* system_package_marker = "system-package.json";

// Fails with "installed by the system's package manager, which updates it (package <name>)" when `program` (the
// running executable; a link to it is followed) has the marker beside it; succeeds otherwise. The marker's
// presence decides: a marker that cannot be read still makes the copy package-managed, only the package's name is
// left out of the text.
Result<> check_not_system_package(const std::filesystem::path& program);

}  // namespace fw::updater
