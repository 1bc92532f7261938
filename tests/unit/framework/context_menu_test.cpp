// Which context-menu items a desktop window keeps, and the separators left between what stays.
#include "framework/desktop/context_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fw::MenuAction;
using Kept = std::vector<bool>;

TEST(ContextMenu, ReleaseMenusKeepThePagesItemsAndDropTheBrowsers) {
    struct Case {
        const char* what;
        std::vector<MenuAction> items;
        Kept expected;
    };
    constexpr auto sep = MenuAction::separator;
    const Case cases[] = {
        {"the page's background: nothing is left, so no menu",
         {MenuAction::navigation, MenuAction::navigation, MenuAction::reload, sep, MenuAction::save_page,
          MenuAction::print, sep, MenuAction::browser_page, sep, MenuAction::inspect},
         {false, false, false, false, false, false, false, false, false, false}},
        {"a text field: editing and spelling stay, with the separator between them",
         {MenuAction::spelling, MenuAction::spelling, sep, MenuAction::editing, MenuAction::editing, sep,
          MenuAction::inspect},
         {true, true, true, true, true, false, false}},
        {"a link in a page: the group of dropped items leaves one separator, not two",
         {MenuAction::link, MenuAction::link, sep, MenuAction::navigation, MenuAction::reload, sep, MenuAction::image},
         {true, true, true, false, false, false, true}},
        {"separators at the start and doubled",
         {sep, sep, MenuAction::media, sep, sep, MenuAction::other, sep},
         {false, false, true, true, false, true, false}},
        {"a frame's own window goes, the link beside it stays",
         {MenuAction::open_in_new_window, sep, MenuAction::link},
         {false, false, true}},
        {"an empty menu", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fw::tidy_menu(c.items, false), c.expected) << c.what;
}

TEST(ContextMenu, DeveloperToolsKeepEveryItem) {
    const std::vector<MenuAction> items{MenuAction::navigation, MenuAction::reload, MenuAction::separator,
                                        MenuAction::inspect};
    EXPECT_EQ(fw::tidy_menu(items, true), (Kept{true, true, true, true}));
}

}  // namespace
