/*
 * Reduces the XDG directory variables to their absolute paths. The rule is a function of a name
 * and a value that touches no environment; a second function reads each variable, asks the rule,
 * and unsets or rewrites it only where the answer differs.
 */
#include "framework/gtk/system/gtk_xdg_environment.h"

#include <cstdlib>

namespace fw::gtk {
namespace {

constexpr std::string_view kFolders[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                         "XDG_RUNTIME_DIR"};
constexpr std::string_view kLists[] = {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"};

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

// A name not found in kLists is treated as a single folder, so an unknown name is accepted too.
std::optional<std::string> kept_xdg_value(std::string_view name, std::string_view value) {
    for (auto list : kLists) {
        if (name != list) continue;
        std::string kept;
        // With "/a:b:/c" the entries are "/a", "b" and "/c", and "/a:/c" is kept. The last entry
        // sets `start` to size + 1, which ends the loop; empty entries are not absolute and drop
        // out.
        for (std::size_t start = 0; start <= value.size();) {
            auto end = value.find(':', start);
            if (end == std::string_view::npos) end = value.size();
            auto entry = value.substr(start, end - start);
            if (is_absolute(entry)) kept += (kept.empty() ? "" : ":") + std::string(entry);
            start = end + 1;
        }
        if (kept.empty()) return std::nullopt;
        return kept;
    }
    if (!is_absolute(value)) return std::nullopt;
    return std::string(value);
}

void ignore_invalid_xdg_directories() {
    auto apply = [](std::string_view name) {
        const std::string variable(name);
        const char* value = std::getenv(variable.c_str());
        if (!value) return;
        auto kept = kept_xdg_value(name, value);
        if (!kept) {
            ::unsetenv(variable.c_str());
        } else if (*kept != value) {
            ::setenv(variable.c_str(), kept->c_str(), 1);
        }
    };
    for (auto name : kFolders) apply(name);
    for (auto name : kLists) apply(name);
}

}  // namespace fw::gtk
