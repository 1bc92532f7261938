#include "framework/gtk/webview/wkg_engine_helpers.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fw::gtk {

namespace {

// The kernel keeps 15 bytes of a process's name.
constexpr std::string_view network_process_name = "WebKitNetworkPr";

std::atomic<bool> seen_running{false};

// One child of this process named as the network process and not yet ended (a zombie has ended).
bool network_child_running() {
    const auto self = std::to_string(getpid());
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read from its last ')'.
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        if (std::string_view(text).substr(open + 1, close - open - 1) != network_process_name) continue;
        auto fields = std::string_view(text).substr(close + 1);  // " S 1234 ..."
        if (fields.size() < 4 || fields[0] != ' ') continue;
        char state = fields[1];
        auto parent = fields.substr(3, fields.find(' ', 3) - 3);
        if (parent == self && state != 'Z' && state != 'X' && state != 'x') return true;
    }
    return false;
}

std::atomic<int> scans_left{3};

}  // namespace

void locate_network_process() {
    if (seen_running.load() || scans_left.fetch_sub(1) <= 0) return;
    (void)network_process_state();
}

NetworkProcess network_process_state() {
    if (network_child_running()) {
        seen_running.store(true);
        return NetworkProcess::running;
    }
    return seen_running.load() ? NetworkProcess::ended : NetworkProcess::unknown;
}

}  // namespace fw::gtk
