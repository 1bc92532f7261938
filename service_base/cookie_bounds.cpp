#include "service_base/cookie_bounds.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <tuple>

#include "service_base/domain_names.h"
#include "service_base/service_profile.h"

namespace svc {

namespace {

// The length of `text` as a JSON string's content: quotes and backslashes take two bytes, the control
// characters at most six ("\u001f").
std::size_t escaped_bytes(std::string_view text) {
    std::size_t bytes = 0;
    for (unsigned char c : text) bytes += c == '"' || c == '\\' ? 2 : c < 0x20 ? 6 : 1;
    return bytes;
}

// Which of the four registrable domains the stored domain lies under (the longest that matches); 4 for none.
std::size_t registrable_index(std::string_view domain) {
    auto bare = ascii_lower(without_leading_dots(domain));
    auto domains = service_profile.registrable_domains();
    std::size_t found = domains.size();
    for (std::size_t i = 0; i < domains.size(); ++i)
        if (is_or_under(bare, domains[i]) && (found == domains.size() || domains[i].size() > domains[found].size()))
            found = i;
    return found;
}

bool within_cookie_bounds(const StoredCookie& cookie) {
    return cookie.name.size() + cookie.value.size() <= max_cookie_bytes &&
           cookie.domain.size() <= max_domain_name_bytes && cookie.path.size() <= max_path_bytes &&
           cookie.url.size() <= max_domain_name_bytes + max_path_bytes + 8;
}

}  // namespace

std::size_t stored_record_bytes(const StoredCookie& cookie) {
    // Two-space pretty printing: "  {\n", nine lines of four spaces, a quoted key, ": ", the value and ",\n",
    // then "  },\n". The keys take 76 bytes with their quotes; the six strings add their quotes; the two booleans
    // take at most 5 bytes each and the expiry at most 20.
    constexpr std::size_t fixed = 4 + 9 * 8 + 76 + 6 * 2 + 2 * 5 + 20 + 5;
    return fixed + escaped_bytes(cookie.url) + escaped_bytes(cookie.name) + escaped_bytes(cookie.value) +
           escaped_bytes(cookie.domain) + escaped_bytes(cookie.path) + escaped_bytes(cookie.same_site);
}

BoundedCookies bound_cookies(std::vector<StoredCookie> cookies) {
    BoundedCookies result;
    std::vector<std::size_t> order(cookies.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto size_of = [&](std::size_t i) { return cookies[i].name.size() + cookies[i].value.size(); };
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        bool auth_a = is_auth_cookie_name(cookies[a].name), auth_b = is_auth_cookie_name(cookies[b].name);
        if (auth_a != auth_b) return auth_a;
        return size_of(a) < size_of(b);
    });

    constexpr std::size_t domain_count = std::tuple_size_v<decltype(service_profile.registrable_domains())>;
    std::array<std::size_t, domain_count + 1> counts{}, bytes{};
    std::uintmax_t total = 4;  // "[\n" and "\n]"
    std::vector<bool> keep(cookies.size(), false);
    for (auto i : order) {
        const auto& cookie = cookies[i];
        auto domain = registrable_index(cookie.domain);
        auto record = stored_record_bytes(cookie);
        if (!within_cookie_bounds(cookie) || counts[domain] >= max_cookies_per_domain ||
            bytes[domain] + size_of(i) > max_domain_cookie_bytes || total + record > max_store_bytes)
            continue;
        keep[i] = true;
        ++counts[domain];
        bytes[domain] += size_of(i);
        total += record;
    }
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (keep[i])
            result.kept.push_back(std::move(cookies[i]));
        else
            ++result.left_out;
    }
    return result;
}

}  // namespace svc
