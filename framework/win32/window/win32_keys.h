#pragma once
// The Windows names of the keys a shortcut can be made of (framework/desktop/shortcuts.h), for every place the
// backend sees a key: the engine's accelerator-key event and the find bar's text field. UI thread.
// clang-format off
#include <windows.h>
// clang-format on

#include "framework/desktop/shortcuts.h"

namespace fw::win32 {

// The key of a virtual-key code. Letter keys keep their Latin code on other layouts too, so Ctrl+R stays the key
// that reads R on a Latin keyboard.
Key key_of_virtual_key(UINT virtual_key);

// The modifiers held now, as the thread's keyboard state has them.
Modifiers held_modifiers();

}  // namespace fw::win32
