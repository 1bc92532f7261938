#include "framework/updater/windows_proxy_list.h"

#include <cctype>

namespace fw::updater {
namespace {

std::vector<std::string_view> entries(std::string_view list) {
    std::vector<std::string_view> found;
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && (list[i] == ';' || std::isspace(static_cast<unsigned char>(list[i])))) ++i;
        std::size_t start = i;
        while (i < list.size() && list[i] != ';' && !std::isspace(static_cast<unsigned char>(list[i]))) ++i;
        if (i > start) found.push_back(list.substr(start, i - start));
    }
    return found;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// A '*' pattern against a host, ignoring case; iterative, so no pattern can make it recurse deeply.
bool matches(std::string_view pattern, std::string_view host) {
    std::size_t p = 0, h = 0, star = std::string_view::npos, resume = 0;
    while (h < host.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = h;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(host[h])) {
            ++p;
            ++h;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            h = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool bypassed(std::string_view bypass_list, std::string_view host) {
    for (auto pattern : entries(bypass_list)) {
        if (pattern == "<local>" ? host.find('.') == std::string_view::npos : matches(pattern, host)) return true;
    }
    return false;
}

// "host:port" or "http://host:port" as a candidate in URL form; a server written with another scheme is kept so
// that the caller can refuse it.
std::string with_scheme(std::string_view server, std::string_view scheme) {
    if (server.find("://") != std::string_view::npos) return std::string(server);
    return std::string(scheme) + "://" + std::string(server);
}

}  // namespace

std::vector<std::string> proxies_from_windows_lists(std::string_view proxy_list, std::string_view bypass_list,
                                                    std::string_view host) {
    if (bypassed(bypass_list, host)) return {"direct://"};
    std::vector<std::string> https, any, socks;
    for (auto entry : entries(proxy_list)) {
        auto equals = entry.find('=');
        auto scheme_end = entry.find("://");
        if (equals == std::string_view::npos || (scheme_end != std::string_view::npos && scheme_end < equals)) {
            any.push_back(with_scheme(entry, "http"));
            continue;
        }
        std::string kind;
        for (char c : entry.substr(0, equals)) kind += lower(c);
        auto server = entry.substr(equals + 1);
        if (server.empty()) continue;
        if (kind == "https") https.push_back(with_scheme(server, "http"));
        if (kind == "socks") socks.push_back(with_scheme(server, "socks4"));
    }
    std::vector<std::string> proxies;
    for (auto* group : {&https, &any, &socks}) proxies.insert(proxies.end(), group->begin(), group->end());
    if (proxies.empty()) proxies.push_back("direct://");
    return proxies;
}

}  // namespace fw::updater
