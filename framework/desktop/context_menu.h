#pragma once
// Which items of the engine's context menu a desktop window keeps, decided without any platform type: each backend
// names what an item does, and gets back whether it stays and which separators are left over.
#include <span>
#include <vector>

namespace fw {

// What a context-menu item does, as far as the window cares.
enum class MenuAction {
    separator,
    editing,     // cut, copy, paste, undo, select all, emoji, writing direction ...
    spelling,    // guesses, ignore, learn, the spell checker's own submenu
    link,        // open, copy or save the link under the pointer
    image,       // copy or save the image
    media,       // play, loop, controls, save the audio or video
    navigation,  // back, forward, stop
    reload,
    save_page,  // save the whole page
    print,
    inspect,             // the developer tools
    open_in_new_window,  // a frame in a window of its own: this window never opens another one
    browser_page,        // the engine's page tools of a browser (a QR code of the page, a screen capture, share)
    other,               // anything the engine adds later: kept, as the page may need it
};

// Whether an item stays: with developer tools every item does; without them navigation, reload, saving the page,
// print, inspect, a frame in a new window and the browser's page tools go.
bool keep_menu_action(MenuAction action, bool developer_tools);

// For a menu's items in order, whether each stays: the items `keep_menu_action` drops, then the separators left at
// either end or doubled. All false means no menu at all is shown.
std::vector<bool> tidy_menu(std::span<const MenuAction> items, bool developer_tools);

}  // namespace fw
