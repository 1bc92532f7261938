#pragma once
// The XDG base directory variables as the base directory rules read them: a path in them that is not absolute is
// invalid and ignored. GLib takes XDG_DATA_HOME and the others as they are, so a relative value would put the data
// folder (settings, cookie store, the web view's profile) under whatever folder the program was started from, a
// different signed-out profile for every such folder; GTK, the web engine and its helper processes read the same
// variables. The process therefore drops the invalid values from its environment at start, before any library
// or child process reads them.
#include <optional>
#include <string>
#include <string_view>

namespace fw::gtk {

// What the rules keep of `value` for the variable `name`: for a single folder (XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR) the value when it is absolute, else nothing (the variable is
// then as if unset, and the rules' default applies); for a list (XDG_DATA_DIRS, XDG_CONFIG_DIRS) its absolute
// entries, or nothing when none is left.
std::optional<std::string> kept_xdg_value(std::string_view name, std::string_view value);

// Applies kept_xdg_value to this process's environment. Called once at start, before any other thread runs.
void ignore_invalid_xdg_directories();

}  // namespace fw::gtk
