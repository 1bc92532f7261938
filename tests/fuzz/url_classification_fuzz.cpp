// The navigation rules applied to every URL a page, a frame or a pop-up asks for: the window action path, the
// return from the service's root page, the sign-in hosts, and where a new-window request goes.
// Invariants: the classifications agree with each other and with the URL's parsed parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/web/url.h"
#include "service_base/chrome_actions.h"
#include "service_base/cookie_records.h"
#include "service_base/domain_names.h"
#include "service_base/navigation.h"
#include "service_base/service_host.h"
#include "service_base/service_profile.h"
#include "service_base/url_parts.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kStartUrl = "https://www.nimbo.com/reminders";
constexpr std::string_view kRootUrl = "https://www.nimbo.com.cn/";

bool is_web_host(std::string_view host) {
    return host == svc::service_profile.global_web_host || host == svc::service_profile.china_web_host;
}

void check_host(std::string_view host) {
    auto canonical = svc::canonical_web_host(host);
    if (canonical) {
        FUZZ_CHECK(is_web_host(*canonical));
        FUZZ_CHECK(svc::canonical_web_host(*canonical) == canonical);
        // The web host itself, or the bare registrable domain it stands for.
        auto lowered = svc::ascii_lower(svc::without_leading_dots(host));
        FUZZ_CHECK(lowered == *canonical || "www." + lowered == *canonical);
    }
    if (svc::is_sign_in_host(host)) {
        auto lowered = svc::ascii_lower(svc::without_leading_dots(host));
        FUZZ_CHECK(svc::is_or_under(lowered, svc::service_profile.global_identity_domain) ||
                   svc::is_or_under(lowered, svc::service_profile.china_identity_domain));
        FUZZ_CHECK(!canonical);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view url(reinterpret_cast<const char*>(data), size);
    check_host(url);

    // What the URL reader writes out reads back as the same URL.
    if (auto read = fw::parse_url(url)) {
        auto again = fw::parse_url(fw::url_text(*read));
        FUZZ_CHECK(again && again->scheme == read->scheme && again->host == read->host && again->path == read->path);
        FUZZ_CHECK(fw::url_text(*again) == fw::url_text(*read));
        FUZZ_CHECK(read->host.empty() ? read->scheme == "file" : fw::is_url_host(read->host));
    }

    auto parts = svc::parse_url_parts(url);
    auto host = svc::url_host(url);
    if (host) {
        FUZZ_CHECK(parts.has_value() && parts->host == *host && !host->empty());
        check_host(*host);
    }
    // A URL with a host has an absolute path ("/" at least): the root and action rules read it that way. Only
    // a hostless "file:" URL may have a relative one.
    if (parts && !parts->host.empty()) FUZZ_CHECK(parts->path.starts_with('/'));

    auto action = svc::chrome_action_of(url);
    if (action) FUZZ_CHECK(parts.has_value() && parts->path.find(svc::chrome_action_path) != std::string::npos);

    auto route = svc::new_window_route(url);
    FUZZ_CHECK((route == svc::NewWindowRoute::chrome_action) == action.has_value());
    // Only web pages load in the window, and only web, mail and phone links reach the default handler.
    bool web = parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
    if (route == svc::NewWindowRoute::main_window)
        FUZZ_CHECK(web && (svc::is_service_domain(*host) || svc::is_sign_in_host(*host)));
    if (route == svc::NewWindowRoute::browser) {
        auto scheme = svc::ascii_lower(url.substr(0, url.find(':') == std::string_view::npos ? 0 : url.find(':')));
        FUZZ_CHECK(web || scheme == "mailto" || scheme == "tel");
        for (unsigned char c : url) FUZZ_CHECK(web || (c > 0x20 && c != 0x7f));
    }

    // The target against a start URL below a service root, and the input as the start URL itself.
    if (svc::is_service_root_return(url, kStartUrl))
        FUZZ_CHECK(host.has_value() && svc::canonical_web_host(*host).has_value());
    if (svc::is_service_root_return(kRootUrl, url))
        FUZZ_CHECK(host.has_value() && svc::canonical_web_host(*host).has_value() && parts->path != "/");
    FUZZ_CHECK(!svc::is_service_root_return(url, kRootUrl));
    return 0;
}
