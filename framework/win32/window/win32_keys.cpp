/*
 * Turns Windows key codes and the thread's keyboard state into the framework's keys and modifiers;
 * codes without a case become Key::other, and the main and numpad keys for zero and minus count as
 * one.
 */
#include "framework/win32/window/win32_keys.h"

namespace fw::win32 {

Key key_of_virtual_key(UINT virtual_key) {
    switch (virtual_key) {
        case 'R':
            return Key::r;
        case 'F':
            return Key::f;
        case 'W':
            return Key::w;
        case 'Q':
            return Key::q;
        case '0':
        case VK_NUMPAD0:
            return Key::zero;
        case VK_ADD:
            return Key::plus;
        case VK_OEM_PLUS:  // the key of '=' and '+' on most layouts
            return Key::equal;
        case VK_OEM_MINUS:
        case VK_SUBTRACT:
            return Key::minus;
        case VK_F3:
            return Key::f3;
        case VK_F5:
            return Key::f5;
        default:
            return Key::other;
    }
}

namespace {

// The high bit means the key is down; the low bit is only its toggle state, so it is masked out.
bool held(int virtual_key) { return (::GetKeyState(virtual_key) & 0x8000) != 0; }

}  // namespace

Modifiers held_modifiers() {
    return Modifiers{
        .ctrl = held(VK_CONTROL),
        .shift = held(VK_SHIFT),
        .alt = held(VK_MENU),
        .super = held(VK_LWIN) || held(VK_RWIN),
    };
}

}  // namespace fw::win32
