#include "framework/desktop/shortcuts.h"

namespace fw {

std::optional<Shortcut> shortcut_for(Key key, Modifiers modifiers) {
    if (modifiers.alt || modifiers.super) return std::nullopt;
    if (!modifiers.ctrl) {
        switch (key) {
            case Key::f5:
                return modifiers.shift ? std::nullopt : std::optional(Shortcut::reload);
            case Key::f3:
                return modifiers.shift ? Shortcut::find_previous : Shortcut::find_next;
            default:
                return std::nullopt;
        }
    }
    switch (key) {
        case Key::plus:
        case Key::equal:
            return Shortcut::zoom_in;
        case Key::minus:
            return Shortcut::zoom_out;
        case Key::zero:
            return modifiers.shift ? std::nullopt : std::optional(Shortcut::zoom_reset);
        default:
            break;
    }
    // Ctrl+Shift+R, Ctrl+Shift+F ... are left to the page.
    if (modifiers.shift) return std::nullopt;
    switch (key) {
        case Key::r:
            return Shortcut::reload;
        case Key::f5:
            return Shortcut::reload;
        case Key::f:
            return Shortcut::find;
        case Key::w:
            return Shortcut::close_window;
        case Key::q:
            return Shortcut::quit;
        default:
            return std::nullopt;
    }
}

}  // namespace fw
