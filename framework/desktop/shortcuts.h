#pragma once
// The keyboard shortcuts of a main window, decided without any platform type: each backend names the key that
// was pressed and its modifiers, and gets back what the key means here.
#include <optional>

namespace fw {

// The keys a shortcut can be made of; every other key is `other`.
enum class Key { other, r, f, w, q, zero, plus, equal, minus, f3, f5 };

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;  // the logo key
};

enum class Shortcut {
    reload,         // Ctrl+R, F5
    zoom_in,        // Ctrl+plus, Ctrl+= (plus without Shift on most layouts), keypad plus
    zoom_out,       // Ctrl+minus, keypad minus
    zoom_reset,     // Ctrl+0, keypad 0
    find,           // Ctrl+F
    find_next,      // F3
    find_previous,  // Shift+F3
    close_window,   // Ctrl+W
    quit,           // Ctrl+Q
};

// What a key means in a main window; nullopt for every key the page should have (Ctrl+A/C/V/X/Z, typing, ...).
// Alt and the logo key belong to the desktop and to the page's own shortcuts, so a chord with them is none of
// ours; Shift is ignored where the layout needs it to reach the key (plus on a US keyboard is Shift+=).
std::optional<Shortcut> shortcut_for(Key key, Modifiers modifiers);

}  // namespace fw
