#include "framework/config.h"

namespace fw {

const Asset* find_asset(const AppConfig& config, std::string_view path) {
    if (path.empty()) return nullptr;
    std::string key = path.front() == '/' ? std::string(path) : "/" + std::string(path);
    for (const auto& asset : config.assets)
        if (asset.key == key) return &asset;
    return nullptr;
}

}  // namespace fw
