#include "framework/web/permissions.h"

#include <algorithm>

namespace fw {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative '*' matching with one backtrack point: linear in practice, no recursion on hostile input.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool is_call_allowed(const Permissions& table, const CallOrigin& origin, std::string_view operation) {
    return std::ranges::any_of(table.grants, [&](const Grant& grant) {
        if (grant.operation != operation) return false;
        if (grant.local_content_only && !origin.local_content) return false;
        return std::ranges::any_of(grant.windows,
                                   [&](const std::string& pattern) { return glob_match(pattern, origin.window_label); });
    });
}

bool is_url_in_opener_scope(const Permissions& table, std::string_view url) {
    return std::ranges::any_of(table.url_opener_scope,
                               [&](const std::string& pattern) { return glob_match(pattern, url); });
}

}  // namespace fw
