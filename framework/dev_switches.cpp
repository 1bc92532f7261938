/*
 * Looks names up in the comma-separated NIMBO_DEV_STARTUP value and, when "trace" is among them,
 * prints timed marks. startup_mark asks startup_switch, which hands its stored copy of the
 * variable to list_has.
 */
#include "framework/dev_switches.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fw::dev {

bool list_has(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // Whole items are compared, case included: "no-tray" is found in "trace, no-tray" but not
        // in "no-tray-x". An empty name matches nothing.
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

void startup_mark(std::string_view what) {
    static const bool tracing = startup_switch("trace");
    if (!tracing) return;
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first).count();
    // The view need not end in a null character, so its size is passed as the precision; 1250
    // microseconds are divided into 1.25 ms before rounding.
    std::fprintf(stderr, "[startup] +%.1f ms %.*s\n", double(elapsed) / 1000.0, int(what.size()), what.data());
}

}  // namespace fw::dev
