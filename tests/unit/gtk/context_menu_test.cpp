// The page's context menu as the engine builds it, tidied: developer items out, separators only between groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gtk/webview/wkg_context_menu.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using Names = std::vector<std::string>;
// Stands for a separator in the tables below; make_menu turns it into a real separator item.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and must unref it. The items are created with floating
// references that the menu takes over, so they need no release of their own.
WebKitContextMenu* make_menu(const std::vector<WebKitContextMenuAction>& actions) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                              : webkit_context_menu_item_new_from_stock_action(action));
    return menu;
}

class ContextMenuTest : public ::testing::Test {
protected:
    // gtk_init_check reports a missing display as false, where gtk_init would end the program. A
    // failed assertion here also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

// In the text field case, removing "reload" leaves three separators in a row between "paste" and
// "select-all", which must shrink to one, while those at the start and end go completely. When
// nothing but removed items was there, the menu ends up empty and the result is false, meaning it
// should not be shown. With developer tools on, the navigation items stay as well as the
// inspector.
TEST_F(ContextMenuTest, DeveloperItemsGoAndTheRestStayInOrder) {
    struct Case {
        const char* what;
        std::vector<WebKitContextMenuAction> engine;
        bool developer_tools;
        bool shown;
        Names expected;
    };
    const Case cases[] = {
        {"the page's background",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
          kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         false,
         false,
         {}},
        {"a page still loading",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_STOP},
         false,
         false,
         {}},
        {"a link",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         false,
         true,
         {"open-link", "open-link-in-new-window", "download-link", "copy-link"}},
        {"a text field",
         {kSeparator, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          kSeparator, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         false,
         true,
         {"cut", "copy", "paste", "separator", "select-all"}},
        {"a frame",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
         false,
         true,
         {"copy"}},
        {"a debug build",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         true,
         true,
         {"back", "reload", "separator", "inspect-element"}},
    };
    for (const auto& c : cases) {
        WebKitContextMenu* menu = make_menu(c.engine);
        // The menu is changed in place, so the names have to be read after this call.
        EXPECT_EQ(fw::gtk::tidy_context_menu(menu, c.developer_tools), c.shown) << c.what;
        EXPECT_EQ(fw::gtk::context_menu_names(menu), c.expected) << c.what;
        g_object_unref(menu);
    }
}

}  // namespace

// The environment must be registered before the tests run, since its set-up comes before the first
// fixture asks GTK for a display. GoogleTest takes ownership of it, so it is not deleted here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
