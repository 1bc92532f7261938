#pragma once
// The three scripts that adapt the service's pages to this window, as the build embeds them from scripts/*.js.
#include <array>
#include <string_view>
#include <vector>

#include "framework/window.h"

namespace svc {

struct PageScript {
    std::string_view name;
    std::string_view source;
    bool all_frames;  // false: the top frame only
};

// In the order they are registered and re-evaluated: font fix, toolbar hide (all frames), then window chrome
// (top frame only; it also checks for the top frame itself, since some engines run it in subframes anyway).
const std::array<PageScript, 3>& page_scripts();

// The document-creation scripts of the main web view, in the order above, and then the host-world script that
// reports presses of the title bar's buttons (chrome_presses.h).
std::vector<fw::InitScript> page_init_scripts();

}  // namespace svc
