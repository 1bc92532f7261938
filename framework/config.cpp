/*
 * Finds an asset by a linear scan for its exact, case-sensitive key, first adding any leading
 * slash the path lacks.
 */
#include "framework/config.h"

namespace fw {

const Asset* find_asset(const AppConfig& config, std::string_view path) {
    if (path.empty()) return nullptr;
    std::string key;
    key.reserve(path.size() + 1);
    if (path.front() != '/') key.push_back('/');
    key.append(path);
    for (const auto& asset : config.assets)
        if (asset.key == key) return &asset;
    return nullptr;
}

}  // namespace fw
