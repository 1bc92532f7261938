#pragma once
// Small helpers for comparing host and cookie domain names the way the service's rules do: ASCII letters only
// are folded, leading dots are insignificant, and a name lies under a domain only at a label boundary.
#include <string>
#include <string_view>

#include "framework/ascii.h"

namespace svc {

using fw::ascii_lower;

inline std::string_view without_leading_dots(std::string_view text) {
    while (text.starts_with('.')) text.remove_prefix(1);
    return text;
}

// True when `name` equals `domain` or is one of its subdomains ("a.nimbo.com" is under "nimbo.com",
// "anotnimbo.com" is not).
inline bool is_or_under(std::string_view name, std::string_view domain) {
    if (name == domain) return true;
    return name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.';
}

}  // namespace svc
