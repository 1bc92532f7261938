#include <gtest/gtest.h>

#include "framework/gtk/services/gtk_tray_item.h"

namespace {

// The forms the desktop's watchers use for an item; a near miss (another process's item, another object) must not
// count, or the item would take another's removal for its own, or never see its own.
TEST(TrayWatcherEntry, EachWatchersFormNamesTheItemAndNearMissesDoNot) {
    const std::string bus_name = "org.kde.StatusNotifierItem-42-1";
    const std::string unique = ":1.17";
    struct Case {
        const char* entry;
        bool ours;
    };
    const Case cases[] = {
        {"org.kde.StatusNotifierItem-42-1", true},
        {"org.kde.StatusNotifierItem-42-1/StatusNotifierItem", true},
        {":1.17@/StatusNotifierItem", true},
        {"org.kde.StatusNotifierItem-42-1@/StatusNotifierItem", true},
        {":1.17", true},
        {"org.kde.StatusNotifierItem-42-12", false},
        {"org.kde.StatusNotifierItem-42-1/Other", false},
        {":1.170@/StatusNotifierItem", false},
        {":1.1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::gtk::watcher_entry_names(c.entry, bus_name, unique), c.ours) << c.entry;
    EXPECT_FALSE(fw::gtk::watcher_entry_names("", "", "")) << "no names, nothing is ours";
}

}  // namespace
