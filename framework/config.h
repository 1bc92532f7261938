#pragma once
// The framework's configuration record: who the product is and what it ships with. Built once at start.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/web/permissions.h"

namespace fw {

using Json = nlohmann::json;

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release text after '-', empty for a release
    std::string text() const;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// RGBA, 8 bits per channel, rows top to bottom.
struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// One file of the application's own content, served under the application's own origin.
struct Asset {
    std::string key;        // "/index.html"
    std::string mime_type;  // "text/html"
    std::string_view bytes;
};

struct WindowEntry {
    std::string label, title, url;
    int width = 800, height = 600;
    bool create = true;  // created by the framework at start
};

struct PackageInfo {
    std::string name;          // product name, "Nimbo Reminders"
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;  // "nimbo-reminders"
};

struct AppConfig {
    std::string product_name;
    SemVer version;
    std::string identifier;  // reverse-domain name; names the per-user data folder
    std::vector<WindowEntry> windows;
    std::optional<std::string> content_security_policy;
    std::vector<Asset> assets;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::optional<Icon> default_window_icon;
    std::map<std::string, Json> facilities;  // per-facility configuration, e.g. "updater"
    PackageInfo package;
    Permissions permissions;
};

// The asset for a request path ("index.html" or "/index.html"), or nullptr.
const Asset* find_asset(const AppConfig& config, std::string_view path);

}  // namespace fw
