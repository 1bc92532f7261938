#include "framework/win32/services/win32_appearance.h"

// clang-format off
#include <dwmapi.h>
// clang-format on

#include <cwchar>

#include "framework/desktop/appearance.h"

namespace fw::win32 {

namespace {

// Defined by newer SDKs only; the value is the system's (Windows 10 20H1 and later, Windows 11).
constexpr DWORD kUseImmersiveDarkMode = 20;

class AppTheme final : public Appearance {
public:
    bool prefers_dark() override { return app_theme_is_dark(); }
};

}  // namespace

std::optional<bool> apps_use_dark_theme() {
    DWORD value = 0, size = sizeof value, type = 0;
    LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, &type, &value, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value == 0;
}

bool app_theme_is_dark() {
    AppearanceSources sources;
    sources.system_dark = apps_use_dark_theme();
    return prefers_dark(sources);
}

std::shared_ptr<Appearance> make_app_theme_appearance() { return std::make_shared<AppTheme>(); }

bool is_color_set_change(LPARAM lparam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

void apply_dark_frame(HWND window, bool dark) {
    const BOOL value = dark ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &value, sizeof value);  // older systems refuse it
}

}  // namespace fw::win32
