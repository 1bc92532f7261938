/*
 * Keeps one table of the embedded page scripts and derives the web view's document-creation
 * scripts from it, so registration and any later re-evaluation share the same names, sources and
 * order. Development switches can drop a script by name.
 */
#include "service_base/page_scripts.h"

#include <string>

#include "framework/dev_switches.h"
#include "service_base/chrome_presses.h"

namespace embedded {
extern const std::string_view font_fix_js;
extern const std::string_view toolbar_hide_js;
extern const std::string_view window_chrome_js;
}  // namespace embedded

namespace svc {

const std::array<PageScript, 3>& page_scripts() {
    // Built on the first call and then shared; the entries are views, so the text stays in the
    // embedded constants.
    static const std::array<PageScript, 3> scripts = {{
        {"font_fix", embedded::font_fix_js, true},
        {"toolbar_hide", embedded::toolbar_hide_js, true},
        {"window_chrome", embedded::window_chrome_js, false},
    }};
    return scripts;
}

std::vector<fw::InitScript> page_init_scripts() {
    std::vector<fw::InitScript> scripts;
    // Each kept script is copied into its own string.
    for (const auto& script : page_scripts())
        if (!fw::dev::script_left_out(script.name, false))
            scripts.push_back({std::string(script.source), script.all_frames, false});
    // The title bar's presses are reported from the host's own script world, which pages cannot reach.
    if (!fw::dev::script_left_out("chrome_press", true))
        scripts.push_back({std::string(chrome_press_script()), false, true});
    return scripts;
}

}  // namespace svc
