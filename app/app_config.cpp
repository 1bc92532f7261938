#include "app/app_config.h"

#include <stdexcept>

#include "app/capabilities.h"
#include "framework/updater/semver.h"
#include "service_base/main_window.h"

namespace embedded {
extern const std::string_view index_html;
extern const std::string_view offline_html;
extern const std::string_view icon_32_rgba;
}  // namespace embedded

namespace app {

const char* const version_text = NIMBO_VERSION_TEXT;

namespace {

fw::SemVer parse_version(const char* text) {
    auto version = fw::parse_semver(text);
    if (!version) throw std::runtime_error(std::string("invalid version: ") + text);
    return *version;
}

fw::Icon default_window_icon() {
    fw::Icon icon{32, 32, {embedded::icon_32_rgba.begin(), embedded::icon_32_rgba.end()}};
    // 32 by 32 pixels at four bytes each make 4096 bytes; any other length throws here.
    if (icon.rgba.size() != 32u * 32u * 4u) throw std::runtime_error("default window icon: wrong size");
    return icon;
}

fw::Json updater_config() {
    return fw::Json{
        {"endpoints", fw::Json::array({NIMBO_UPDATE_FEED})},
        {"pubkey", NIMBO_UPDATE_PUBKEY},
        {"windows", fw::Json{{"installMode", "passive"}}},
    };
}

}  // namespace

AppConfig build_app_config() {
    AppConfig config;
    config.product_name = product_name;
    config.version = parse_version(version_text);
    config.identifier = identifier;
    config.windows.push_back({std::string(svc::main_window_label), product_name, "index.html", 1280, 800, false});
    config.content_security_policy = std::nullopt;
    config.assets.push_back({"/index.html", "text/html", embedded::index_html});
    config.assets.push_back({"/offline.html", "text/html", embedded::offline_html});
    config.frontend_dist = "../src";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.default_window_icon = default_window_icon();
    config.facilities.emplace("updater", updater_config());
    config.package = {product_name, config.version, "Nimbo Reminders developers",
                      "Nimbo Reminders for the desktop: the Nimbo Reminders web app as a Windows and Linux program",
                      "nimbo-reminders"};
    config.permissions = build_permissions();
    return config;
}

}  // namespace app
