#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace fw {

enum class SameSite { strict, lax, none };

// A cookie as the web view holds it. Unset optionals mean the cookie did not say.
struct Cookie {
    std::string name, value;
    std::optional<std::string> domain;  // as the engine reports it, a leading "." for domain cookies
    std::optional<std::string> path;
    std::optional<std::int64_t> expires;  // seconds since the Unix epoch; nullopt for a session cookie
    std::optional<bool> secure;
    std::optional<bool> http_only;
    std::optional<SameSite> same_site;
};

}  // namespace fw
