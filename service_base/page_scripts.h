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
    // Runs in the host's own script world (fw::InitScript::host_world), out of the pages' reach: the title bar,
    // whose presses the host must be able to tell from anything a page draws or changes.
    bool host_world;
};

// In the order they are registered: font fix, toolbar hide (all frames, the page's world), then window chrome
// (top frame only, the host's world; it also checks for the top frame itself, since some engines run it in
// subframes anyway).
const std::array<PageScript, 3>& page_scripts();

// The document-creation scripts of the main web view, in the order above.
std::vector<fw::InitScript> page_init_scripts();

}  // namespace svc
