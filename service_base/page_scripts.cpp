#include "service_base/page_scripts.h"

#include <string>

#include "framework/dev/dev_switches.h"

namespace embedded {
extern const std::string_view font_fix_js;
extern const std::string_view toolbar_hide_js;
extern const std::string_view window_chrome_js;
}  // namespace embedded

namespace svc {

const std::array<PageScript, 3>& page_scripts() {
    static const std::array<PageScript, 3> scripts = {{
        {"font_fix", embedded::font_fix_js, true, false},
        {"toolbar_hide", embedded::toolbar_hide_js, true, false},
        {"window_chrome", embedded::window_chrome_js, false, true},
    }};
    return scripts;
}

std::vector<fw::InitScript> page_init_scripts() {
    std::vector<fw::InitScript> scripts;
    for (const auto& script : page_scripts())
        if (!fw::dev::script_left_out(script.name, script.host_world))
            scripts.push_back({std::string(script.source), script.all_frames, script.host_world});
    return scripts;
}

}  // namespace svc
