#include "framework/updater/transfer_proxy.h"

#include <array>
#include <cstdio>

#include "framework/updater/feed_text.h"

namespace fw::updater {
namespace {

constexpr std::array<std::string_view, 6> kCurlSchemes = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};

// A proxy URL travels to libcurl and, on Linux, through the environment of the download helper: nothing in it
// may be a space or a control character, and it needs a host after the scheme.
bool plain_text(std::string_view text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> curl_proxy(std::string_view candidate) {
    if (candidate == "direct://") return std::string();
    auto separator = candidate.find("://");
    if (separator == std::string_view::npos || separator == 0) return std::nullopt;
    if (candidate.size() == separator + 3 || !plain_text(candidate)) return std::nullopt;
    std::string scheme(candidate.substr(0, separator));
    for (auto& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string rest(candidate.substr(separator));
    if (scheme == "socks") return "socks5" + rest;
    for (auto known : kCurlSchemes) {
        if (scheme == known) return scheme + rest;
    }
    return std::nullopt;
}

bool proxy_environment_set(const EnvFn& env) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = env(name);
        if (value && *value) return true;
    }
    return false;
}

std::string transfer_proxy(const std::string& url, const ProxyLookup& desktop, const EnvFn& env) {
    if (!desktop || proxy_environment_set(env)) return {};
    auto candidates = desktop(url);
    if (!candidates) {
        // The error may name the URL; never the proxy, whose URL can carry a password.
        std::fprintf(stderr, "[updater] proxy settings: %s\n", feed_text(candidates.error()).c_str());
        return {};
    }
    for (const auto& candidate : *candidates) {
        if (auto usable = curl_proxy(candidate)) return *usable;
    }
    return {};
}

}  // namespace fw::updater
