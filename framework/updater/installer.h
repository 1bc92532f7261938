#pragma once
// Installing a verified package. Each platform provides the installer for its package format; the updater core
// only ever hands it a file whose signature has been checked.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/result.h"

namespace fw::updater {

using InstallFn = std::function<Result<>(const std::filesystem::path& verified_package)>;
// Whether the running program can be replaced by an update at all. Asked before anything is downloaded, so
// that a program that cannot be updated where it runs (built from source, installed by the system) never
// fetches a package it would only throw away.
using InstallableFn = std::function<Result<>()>;

// Keeps a downloaded package from being changed or replaced from before its verification until the installer
// has started it: the returned token holds it until it is released. Where the download's private folder already
// keeps everyone else out (a 0700 folder on POSIX), there is nothing to hold and the function is empty.
using HoldFn = std::function<Result<std::shared_ptr<void>>(const std::filesystem::path& package)>;

struct PlatformInstaller {
    InstallableFn installable;
    InstallFn install;
    HoldFn hold{};
    // The name the package is downloaded as, within its private folder (an installer program needs its suffix).
    std::string package_name = "package";
};

// The installer for the running program, bound to where it runs from now (read once, before any update can move
// it). Defined by the platform's install module.
PlatformInstaller platform_installer();

}  // namespace fw::updater
