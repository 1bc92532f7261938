// Which key chords are the window's shortcuts, and which stay with the page.
#include "framework/desktop/shortcuts.h"

#include <gtest/gtest.h>

namespace {

using fw::Key;
using fw::Modifiers;
using fw::Shortcut;

constexpr Modifiers kNone{};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
constexpr Modifiers kCtrlAlt{.ctrl = true, .alt = true};
constexpr Modifiers kCtrlSuper{.ctrl = true, .super = true};

TEST(Shortcuts, EachChordMapsToItsShortcutAndTheRestStayWithThePage) {
    struct Case {
        Key key;
        Modifiers modifiers;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        {Key::r, kCtrl, Shortcut::reload},
        {Key::f5, kNone, Shortcut::reload},
        {Key::f5, kCtrl, Shortcut::reload},
        {Key::plus, kCtrl, Shortcut::zoom_in},
        // On a US layout plus is Shift+=, and the keypad's plus needs no Shift: both reach zoom in.
        {Key::plus, kCtrlShift, Shortcut::zoom_in},
        {Key::equal, kCtrl, Shortcut::zoom_in},
        {Key::minus, kCtrl, Shortcut::zoom_out},
        {Key::zero, kCtrl, Shortcut::zoom_reset},
        {Key::f, kCtrl, Shortcut::find},
        {Key::f3, kNone, Shortcut::find_next},
        {Key::f3, kShift, Shortcut::find_previous},
        {Key::w, kCtrl, Shortcut::close_window},
        {Key::q, kCtrl, Shortcut::quit},
        // Without Ctrl the letters and digits are typing.
        {Key::r, kNone, std::nullopt},
        {Key::f, kShift, std::nullopt},
        {Key::plus, kNone, std::nullopt},
        {Key::zero, kNone, std::nullopt},
        {Key::q, kNone, std::nullopt},
        // Ctrl+A/C/V/X/Z and every other key belong to the page.
        {Key::other, kCtrl, std::nullopt},
        {Key::other, kCtrlShift, std::nullopt},
        // Chords with Shift, Alt or the logo key are the page's or the desktop's own.
        {Key::r, kCtrlShift, std::nullopt},
        {Key::f, kCtrlShift, std::nullopt},
        {Key::w, kCtrlShift, std::nullopt},
        {Key::q, kCtrlShift, std::nullopt},
        {Key::zero, kCtrlShift, std::nullopt},
        {Key::f5, kShift, std::nullopt},
        {Key::q, kCtrlAlt, std::nullopt},
        {Key::plus, kCtrlAlt, std::nullopt},
        {Key::w, kCtrlSuper, std::nullopt},
        {Key::f5, Modifiers{.alt = true}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fw::shortcut_for(c.key, c.modifiers), c.expected)
            << "key " << int(c.key) << " ctrl " << c.modifiers.ctrl << " shift " << c.modifiers.shift << " alt "
            << c.modifiers.alt << " super " << c.modifiers.super;
    }
}

}  // namespace
