// The cookie store "cookies.json" as read at start and before every persist (the sign-in guard reads it).
// Invariants: a store that parses serialises and parses back to the same records; the restore's clean-up is
// stable; the change-detection snapshot does not depend on the records' order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "service_base/cookie_records.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto cookies = svc::parse_stored_cookies(text);
    if (!cookies) return 0;

    auto written = svc::cookies_to_json(*cookies);
    FUZZ_CHECK(written.has_value());
    auto again = svc::parse_stored_cookies(*written);
    FUZZ_CHECK(again.has_value() && *again == *cookies);

    auto reversed = *cookies;
    std::ranges::reverse(reversed);
    FUZZ_CHECK(svc::snapshot(reversed) == svc::snapshot(*cookies));
    bool signed_in = svc::has_auth_name(*cookies);

    constexpr std::int64_t now = 1'700'000'000;
    for (auto cookie : *cookies) {
        svc::normalise_for_restore(cookie, now);
        FUZZ_CHECK(!cookie.path.empty() && !cookie.url.empty() && cookie.expiration_date > now);
        FUZZ_CHECK(svc::stored_domain(cookie.domain) == cookie.domain);
        auto once = cookie;
        svc::normalise_for_restore(cookie, now);
        FUZZ_CHECK(cookie == once);
        // Back into the web view and captured again: a service cookie keeps its name and value.
        auto live = svc::to_web_cookie(cookie);
        if (auto captured = svc::capture_cookie(live, now)) {
            FUZZ_CHECK(captured->name == cookie.name && captured->value == cookie.value);
            FUZZ_CHECK(svc::is_service_domain(captured->domain));
        }
    }
    FUZZ_CHECK(svc::has_auth_name(*again) == signed_in);
    return 0;
}
