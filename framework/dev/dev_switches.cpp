/*
 * Splits the NIMBO_DEV_STARTUP value at its commas and answers yes-or-no questions about the
 * items. Exact and prefix lookups share one walk over the list, any_item. The start-up questions
 * read the list kept by switch_list, while script_left_out_in takes its list from the caller.
 * startup_mark depends on the same list for its "trace" switch.
 */
#include "framework/dev/dev_switches.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fw::dev {

namespace {

// Whether any item of a comma-separated list (blanks around items ignored) satisfies `match`.
template <class Match>
bool any_item(std::string_view list, Match match) {
    while (!list.empty()) {
        auto comma = list.find(',');
        auto item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (!item.empty() && match(item)) return true;
        if (comma == std::string_view::npos) break;
        // The break above must come first: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would not end.
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

bool list_has(std::string_view list, std::string_view name) {
    return any_item(list, [&](std::string_view item) { return item == name; });
}

namespace {

const std::string& switch_list() {
    // Copied once into a string of its own, so the views cut from it stay valid; an unset variable
    // gives an empty list.
    static const std::string list = [] {
        const char* value = std::getenv("NIMBO_DEV_STARTUP");
        return std::string(value ? value : "");
    }();
    return list;
}

bool list_has_prefix(std::string_view list, std::string_view prefix) {
    return any_item(list, [&](std::string_view item) { return item.starts_with(prefix); });
}

}  // namespace

bool startup_switch(std::string_view name) { return list_has(switch_list(), name); }

bool script_left_out_in(std::string_view list, std::string_view name, bool host_world) {
    if (list_has(list, "no-page-scripts")) return true;
    if (host_world && list_has(list, "no-host-world")) return true;
    if (list_has(list, "no-script-" + std::string(name))) return true;
    // With "only-script-a,only-script-b", a and b stay and c is left out; the earlier checks still
    // win over an only-script- item.
    return list_has_prefix(list, "only-script-") && !list_has(list, "only-script-" + std::string(name));
}

bool script_left_out(std::string_view name, bool host_world) {
    return script_left_out_in(switch_list(), name, host_world);
}

bool message_handlers_left_out() { return startup_switch("no-message-handlers"); }

void startup_mark(std::string_view what) {
    static const bool tracing = startup_switch("trace");
    if (!tracing) return;
    using Clock = std::chrono::steady_clock;
    // Set by the first traced call, which therefore prints about +0.0 ms.
    static const Clock::time_point first = Clock::now();
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - first).count();
    std::fprintf(stderr, "[startup] +%.1f ms %.*s\n", double(elapsed) / 1000.0, int(what.size()), what.data());
}

}  // namespace fw::dev
