#pragma once
// The hosted service's names, kept in one place so that the stand-in service of the tests and a fork can rely on
// them. Host and domain names are lower case, without leading or trailing dots.
#include <array>
#include <string_view>

namespace svc {

struct ServiceProfile {
    std::string_view global_domain = "nimbo.com";
    std::string_view china_domain = "nimbo.com.cn";
    std::string_view global_web_host = "www.nimbo.com";
    std::string_view china_web_host = "www.nimbo.com.cn";
    std::string_view global_identity_domain = "nimboid.com";
    std::string_view china_identity_domain = "nimboid.com.cn";
    // The identity provider's sign-in hosts: three labels under each of its two domains.
    std::array<std::string_view, 6> sign_in_hosts = {
        "signin.nimboid.com",    "account.nimboid.com",    "auth.nimboid.com",
        "signin.nimboid.com.cn", "account.nimboid.com.cn", "auth.nimboid.com.cn",
    };
    // The service's sign-in cookies (compared ignoring ASCII case).
    std::array<std::string_view, 2> auth_cookie_names = {"X-NIMBO-WEBAUTH-TOKEN", "X-NIMBO-WEB-SESSION-TOKEN"};
    // The four registrable domains whose cookies the program keeps.
    std::array<std::string_view, 4> registrable_domains() const {
        return {global_domain, global_identity_domain, china_domain, china_identity_domain};
    }
};

inline constexpr ServiceProfile service_profile{};

}  // namespace svc
