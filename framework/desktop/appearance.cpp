#include "framework/desktop/appearance.h"

#include <string_view>

#include "framework/ascii.h"

namespace fw {

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && ascii_lower(text.substr(text.size() - suffix.size())) == suffix;
}

}  // namespace

bool prefers_dark(const AppearanceSources& sources) {
    if (sources.system_dark) return *sources.system_dark;
    if (sources.portal_color_scheme == 1u) return true;
    if (sources.portal_color_scheme == 2u) return false;
    if (sources.toolkit_prefers_dark) return true;
    // GTK names a theme's dark variant "<theme>:dark" (GTK_THEME) or ships it as "<theme>-dark".
    return ends_with_ignoring_case(sources.theme_name, "-dark") || ends_with_ignoring_case(sources.theme_name, ":dark");
}

}  // namespace fw
