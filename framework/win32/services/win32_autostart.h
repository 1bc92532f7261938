#pragma once
// Launch at login for the current user: a value in HKCU\Software\Microsoft\Windows\CurrentVersion\Run, named
// after the product, whose data is the quoted path of this program followed by the launch arguments.
#include <memory>
#include <string>
#include <vector>

#include "framework/facilities.h"

namespace fw::win32 {

// The command line stored for a program at `exe` started with `args`: every part quoted, so that a path with
// spaces (C:\Program Files\...) cannot be read as a different program.
std::wstring login_command(const std::wstring& exe, const std::vector<std::string>& args);

// The facility for the value `value_name` (UTF-8) and this process's executable.
std::shared_ptr<Autostart> make_run_key_autostart(std::string value_name, std::vector<std::string> args);

}  // namespace fw::win32
