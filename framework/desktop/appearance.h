#pragma once
// Whether the desktop asks for a dark look: the platform-free decision over what the desktop's settings report.
#include <optional>
#include <string>

namespace fw {

// The desktop's colour-scheme preference as the settings portal reports it (org.freedesktop.appearance
// "color-scheme": 0 no preference, 1 dark, 2 light), and the toolkit's own settings as the fall-back.
struct AppearanceSources {
    std::optional<unsigned> portal_color_scheme;  // absent when no portal answered
    bool toolkit_prefers_dark = false;            // the toolkit's "prefer a dark theme" setting
    std::string theme_name;                       // the toolkit's theme name ("Adwaita-dark", "Adwaita:dark")
    // The system's own light or dark setting where it has one (Windows: the user's app theme); it decides alone.
    std::optional<bool> system_dark = std::nullopt;
};
bool prefers_dark(const AppearanceSources& sources);

}  // namespace fw
