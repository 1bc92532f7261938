#pragma once
// The user's app theme on Windows (Settings > Personalisation > Colours > "Choose your app mode"): the
// `Appearance` facility, and the dark window frame that goes with it.
// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <optional>

#include "framework/facilities.h"

namespace fw::win32 {

// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize "AppsUseLightTheme": true for 0 (dark), false
// for any other number; nothing when the value is not there or not a DWORD (older systems: light).
std::optional<bool> apps_use_dark_theme();

// The shared decision over the app theme (framework/desktop/appearance.h).
bool app_theme_is_dark();

// The facility: asked whenever the shell wants to know, so a change of the setting is seen at the next question.
std::shared_ptr<Appearance> make_app_theme_appearance();

// WM_SETTINGCHANGE's lParam names the app theme's change ("ImmersiveColorSet").
bool is_color_set_change(LPARAM lparam);

// The window's frame (border, shadow, the system's own menus of the window) dark or light
// (DWMWA_USE_IMMERSIVE_DARK_MODE; a system without it keeps the light frame).
void apply_dark_frame(HWND window, bool dark);

}  // namespace fw::win32
