#pragma once
// The per-user bundle on Linux: one folder holding the program and its files,
//   <bundle>/bin/<program>
//   <bundle>/share/<program>/bundle.json   {"program": "bin/<program>", "version": "...", "platform": "..."}
//   <bundle>/share/...                    icons, launcher template
// An update package is a .tar.gz of a bundle's contents (members relative to the bundle folder). Installing
// unpacks it beside the running bundle and exchanges the two folders in one rename, so the program's path stays
// the same and a half-unpacked bundle is never run.
#include <filesystem>
#include <string>
#include <vector>

#include "framework/result.h"
#include "framework/updater/installer.h"

namespace fw::updater {

struct BundleLocation {
    std::filesystem::path root;     // the bundle folder
    std::filesystem::path program;  // relative to root, e.g. "bin/nimbo-reminders"
};

// The bundle that holds `program` (an absolute path to the running executable), found by its marker file.
// Fails with "not an installed bundle: ..." for a program built from source or installed by the system.
Result<BundleLocation> find_bundle(const std::filesystem::path& program);

// Checks the package's member names (no absolute paths, no ".."), unpacks it beside the bundle, checks the
// unpacked program and marker, and swaps it in; the old bundle is removed only after the swap.
Result<> install_bundle_package(const std::filesystem::path& package, const BundleLocation& bundle);

// Whether an update can be installed for `program`: it was not installed by the system's package manager
// (system_package.h) and lies in a bundle whose parent folder this process may write (the new bundle is unpacked
// beside the old one). Fails with "installed by the system's package manager...", "not an installed bundle: ..."
// or "cannot install into ...".
Result<> check_installable(const std::filesystem::path& program);

// An installer for the bundle that holds `program`, located when it installs.
InstallFn make_bundle_installer(std::filesystem::path program);

// Runs a program from an argument vector (no shell) and returns its standard output; a non-zero exit fails with
// its standard error. Used for `tar`.
Result<std::string> run_program(const std::vector<std::string>& argv);

}  // namespace fw::updater
