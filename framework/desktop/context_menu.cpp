#include "framework/desktop/context_menu.h"

namespace fw {

bool keep_menu_action(MenuAction action, bool developer_tools) {
    if (developer_tools) return true;
    switch (action) {
        case MenuAction::navigation:
        case MenuAction::reload:
        case MenuAction::save_page:
        case MenuAction::print:
        case MenuAction::inspect:
        case MenuAction::open_in_new_window:
        case MenuAction::browser_page:
            return false;
        case MenuAction::separator:
        case MenuAction::editing:
        case MenuAction::spelling:
        case MenuAction::link:
        case MenuAction::image:
        case MenuAction::media:
        case MenuAction::other:
            return true;
    }
    return true;
}

std::vector<bool> tidy_menu(std::span<const MenuAction> items, bool developer_tools) {
    std::vector<bool> kept(items.size(), false);
    // A separator is kept only after a kept item and before the next one: held back until that next item comes.
    bool after_item = false;
    std::size_t pending_separator = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == MenuAction::separator) {
            if (after_item && pending_separator == items.size()) pending_separator = i;
            continue;
        }
        if (!keep_menu_action(items[i], developer_tools)) continue;
        if (pending_separator != items.size()) kept[pending_separator] = true;
        pending_separator = items.size();
        kept[i] = true;
        after_item = true;
    }
    return kept;
}

}  // namespace fw
