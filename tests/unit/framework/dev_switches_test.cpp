#include "framework/dev_switches.h"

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

}  // namespace
