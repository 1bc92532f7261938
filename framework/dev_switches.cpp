#include "framework/dev_switches.h"

#include <cstdlib>
#include <string>

namespace fw::dev {

bool list_has(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.empty() && item == name) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

bool startup_switch(std::string_view name) {
    static const std::string list = [] {
        const char* value = std::getenv("NIMBO_DEV_STARTUP");
        return std::string(value ? value : "");
    }();
    return list_has(list, name);
}

}  // namespace fw::dev
