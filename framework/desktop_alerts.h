#pragma once
// Platform-free rules of the desktop alerts a page raises and of the desktop's appearance: which page origins may
// notify, and whether the desktop asks for a dark look.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The origin of a web URL as a browser compares it: "scheme://host[:port]", scheme and host in lower case and
// the scheme's default port left out. Nothing for a URL that is not an http(s) URL with a host as framework/url.h
// reads it (which refuses every text a reader could take two ways: spaces, backslashes, two "@", a port with
// leading zeros...).
std::optional<std::string> web_origin(std::string_view url);

// Whether the page at `url` belongs to one of `origins` (each in the form web_origin returns).
bool origin_listed(std::string_view url, const std::vector<std::string>& origins);

// The desktop's colour-scheme preference as the settings portal reports it (org.freedesktop.appearance
// "color-scheme": 0 no preference, 1 dark, 2 light), and the toolkit's own settings as the fall-back.
struct AppearanceSources {
    std::optional<unsigned> portal_color_scheme;  // absent when no portal answered
    bool toolkit_prefers_dark = false;            // the toolkit's "prefer a dark theme" setting
    std::string theme_name;                       // the toolkit's theme name ("Adwaita-dark", "Adwaita:dark")
};
bool prefers_dark(const AppearanceSources& sources);

}  // namespace fw
