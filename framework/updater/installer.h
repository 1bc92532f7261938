#pragma once
// Installing a verified package. Each platform provides the installer for its package format; the updater core
// only ever hands it a file whose signature has been checked.
#include <filesystem>
#include <functional>

#include "framework/result.h"

namespace fw::updater {

using InstallFn = std::function<Result<>(const std::filesystem::path& verified_package)>;

// The installer for the running program, bound to where it runs from now (read once, before any update can move
// it). Defined by the platform's install module.
InstallFn platform_installer();

}  // namespace fw::updater
