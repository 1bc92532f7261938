#include "framework/dev/dev_switches.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* list;
    const char* name;
    bool found;
};

// Whole names only: a switch that is a prefix or a part of another must not turn that one on.
TEST(DevSwitches, ListHasWholeNamesOnly) {
    const Case cases[] = {
        {"", "no-tray", false},
        {"no-tray", "no-tray", true},
        {"no-tray,no-update-check", "no-update-check", true},
        {" no-tray , no-update-check ", "no-tray", true},
        {"no-tray-icon", "no-tray", false},
        {"no-tray", "no-tray-icon", false},
        {",,no-tray,", "no-tray", true},
        {"no-trayx,xno-tray", "no-tray", false},
        {"no-tray", "", false},
        {",", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::dev::list_has(c.list, c.name), c.found) << c.list << " / " << c.name;
}

struct ScriptCase {
    const char* list;
    const char* script;
    bool host_world;
    bool left_out;
};

// Leaving scripts out one at a time: all of them, the host world's, one by name, or all but the ones named.
TEST(DevSwitches, ScriptsLeftOut) {
    const ScriptCase cases[] = {
        {"", "font_fix", false, false},
        {"no-tray", "font_fix", false, false},
        {"no-page-scripts", "font_fix", false, true},
        {"no-page-scripts", "first_paint", true, true},
        {"no-host-world", "first_paint", true, true},
        {"no-host-world", "font_fix", false, false},
        {"no-script-font_fix", "font_fix", false, true},
        {"no-script-font_fix", "toolbar_hide", false, false},
        {"no-script-font", "font_fix", false, false},
        {"only-script-window_chrome", "window_chrome", false, false},
        {"only-script-window_chrome", "font_fix", false, true},
        {"only-script-window_chrome", "first_paint", true, true},
        {"only-script-window_chrome,only-script-chrome_press", "chrome_press", true, false},
        {"only-script-window_chrome,no-host-world", "window_chrome", false, false},
        {" only-script-font_fix , trace", "font_fix", false, false},
        {"xonly-script-font_fix", "toolbar_hide", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fw::dev::script_left_out_in(c.list, c.script, c.host_world), c.left_out)
            << c.list << " / " << c.script;
}

}  // namespace
