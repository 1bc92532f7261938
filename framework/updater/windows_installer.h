#pragma once
// The per-user installer on Windows: an update package is the release tooling's installer program, which the
// running copy starts in its passive mode over its own folder. Defined in framework/win32/system/.
#include <filesystem>
#include <memory>
#include <string>

#include "framework/result.h"
#include "framework/updater/installer.h"

namespace fw::updater {

// Whether `program` is a copy the installer put in place (its uninstaller lies beside it). Fails with
// "not an installed copy: ..." otherwise.
Result<> check_installed_copy(const std::filesystem::path& program);

// Opens the package so that, until the token is released, it can be read (and started) but not written, renamed
// or deleted. Fails with "install: cannot hold the package: ...".
Result<std::shared_ptr<void>> hold_package(const std::filesystem::path& package);

// The installer's command line: passive mode, installing into the folder that holds `program`.
std::wstring installer_command_line(const std::filesystem::path& installer, const std::filesystem::path& program);

// Starts the installer in passive mode and waits for it. It ends this process (through an exit request) once it
// is ready to replace it, so a return means it did not: a non-zero exit code fails with
// "install: the installer ended with code <n>".
Result<> run_passive_installer(const std::filesystem::path& installer, const std::filesystem::path& program);

}  // namespace fw::updater
