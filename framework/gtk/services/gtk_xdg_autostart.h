#pragma once
// Launch at login on Linux: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/<entry>.desktop) for the
// current user. The pieces are exposed so the exact file contents can be checked.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/facilities.h"
#include "framework/result.h"

namespace fw::gtk {

// The Exec value of a desktop entry that runs `argv` exactly: each argument quoted where the format reserves
// one of its characters, literal '%' doubled, and the result escaped as a key-file string.
std::string desktop_exec_value(const std::vector<std::string>& argv);

// A key-file string value: backslash, newline, tab and carriage return escaped.
std::string desktop_string_value(const std::string& text);

// The whole entry file.
std::string autostart_entry_text(const std::string& display_name, const std::vector<std::string>& argv);

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
Result<std::filesystem::path> autostart_dir();

// The running executable's absolute path, from /proc/self/exe.
Result<std::filesystem::path> current_executable();

// An autostart facility for a given executable (make_xdg_autostart passes the running one).
std::shared_ptr<Autostart> make_xdg_autostart_for(std::filesystem::path executable, std::string entry_name,
                                                  std::string display_name, std::vector<std::string> args);

}  // namespace fw::gtk
