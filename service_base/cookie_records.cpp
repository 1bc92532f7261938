#include "service_base/cookie_records.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>

#include "service_base/cookie_file.h"
#include "service_base/domain_names.h"
#include "service_base/service_profile.h"

namespace svc {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Exact match only, without subdomains and without case folding, so the caller lower-cases first.
bool is_registrable_domain(std::string_view domain) {
    for (auto registrable : service_profile.registrable_domains())
        if (domain == registrable) return true;
    return false;
}

// The result is a view into `text` and lives no longer than it; text of nothing but white space
// gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// An unset value is stored as "lax", the same as an explicit lax.
std::string same_site_text(std::optional<fw::SameSite> same_site) {
    if (same_site == fw::SameSite::strict) return "strict";
    if (same_site == fw::SameSite::none) return "no_restriction";
    return "lax";
}

std::string url_for(std::string_view domain, std::string_view path) {
    return "https://" + std::string(without_leading_dots(domain)) + std::string(path);
}

// Reads one field; false when it is missing (and required) or of another type.
bool read_string(const nlohmann::json& record, const char* key, std::string& out, bool required = true) {
    auto found = record.find(key);
    if (found == record.end()) return !required;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

bool read_bool(const nlohmann::json& record, const char* key, bool& out) {
    auto found = record.find(key);
    if (found == record.end() || !found->is_boolean()) return false;
    out = found->get<bool>();
    return true;
}

bool read_int64(const nlohmann::json& record, const char* key, std::int64_t& out) {
    auto found = record.find(key);
    if (found == record.end()) return false;
    // The parser keeps non-negative integers as unsigned, so this is the usual branch. A value
    // above the signed maximum is refused here, as the cast would turn it negative. Fractions such
    // as 1.5 fail the integer test below.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (!found->is_number_integer()) return false;
    out = found->get<std::int64_t>();
    return true;
}

std::optional<StoredCookie> read_record(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    StoredCookie cookie;
    // Only `url` may be missing, because normalise_for_restore can rebuild it from the domain and
    // path. The chain stops at the first bad field and the half-filled cookie is dropped.
    if (read_string(record, "url", cookie.url, false) && read_string(record, "name", cookie.name) &&
        read_string(record, "value", cookie.value) && read_string(record, "domain", cookie.domain) &&
        read_string(record, "path", cookie.path) && read_bool(record, "secure", cookie.secure) &&
        read_bool(record, "httpOnly", cookie.http_only) &&
        read_int64(record, "expirationDate", cookie.expiration_date) &&
        read_string(record, "sameSite", cookie.same_site))
        return cookie;
    return std::nullopt;
}

}  // namespace

bool is_service_domain(std::string_view domain) {
    auto normalised = ascii_lower(without_leading_dots(domain));
    for (auto registrable : service_profile.registrable_domains())
        if (is_or_under(normalised, registrable)) return true;
    return false;
}

bool is_auth_cookie_name(std::string_view name) {
    auto lowered = ascii_lower(name);
    // Both sides are folded, so the spelling in the profile does not matter.
    for (auto auth : service_profile.auth_cookie_names)
        if (lowered == ascii_lower(auth)) return true;
    return false;
}

std::string stored_domain(std::string_view domain) {
    auto lowered = ascii_lower(trim(domain));
    if (lowered.empty() || lowered.starts_with('.')) return lowered;
    if (is_registrable_domain(lowered)) return "." + lowered;
    return lowered;
}

std::optional<StoredCookie> capture_cookie(const fw::Cookie& live, std::int64_t now) {
    if (!live.domain) return std::nullopt;
    std::string_view domain = *live.domain;
    // Dropped so that dotted and undotted spellings are stored alike; stored_domain puts the dot
    // back on a bare registrable domain.
    if (domain.starts_with('.')) domain.remove_prefix(1);
    if (!is_service_domain(domain)) return std::nullopt;

    StoredCookie cookie;
    cookie.domain = stored_domain(domain);
    cookie.path = live.path.value_or("/");
    // An expiry the cookie already has is kept, even a past one. Otherwise the lifetime is added
    // to the current time: now = 1000 gives 15553000. A clock set before 1970 counts as 0.
    cookie.expiration_date =
        live.expires ? *live.expires : std::max<std::int64_t>(now, 0) + stored_cookie_lifetime_seconds;
    cookie.url = url_for(cookie.domain, cookie.path);
    cookie.name = live.name;
    cookie.value = live.value;
    cookie.same_site = same_site_text(live.same_site);
    // When the web view does not say, the cookie is taken as secure but not as HTTP-only.
    cookie.secure = live.secure.value_or(true);
    cookie.http_only = live.http_only.value_or(false);
    return cookie;
}

std::vector<StoredCookie> capture_cookies(const std::vector<fw::Cookie>& cookies, std::int64_t now) {
    std::vector<StoredCookie> captured;
    for (const auto& live : cookies)
        if (auto cookie = capture_cookie(live, now)) captured.push_back(std::move(*cookie));
    return captured;
}

// Looks at names alone, not at domains; an empty list gives false.
bool has_auth_name(const std::vector<StoredCookie>& cookies) {
    return std::ranges::any_of(cookies, [](const StoredCookie& c) { return is_auth_cookie_name(c.name); });
}

// The order matters: the URL is built from the domain and path, so both are settled first. A URL
// already present is left alone. An expiry equal to `now` counts as past: with both at 1000 it
// becomes 15553000.
void normalise_for_restore(StoredCookie& cookie, std::int64_t now) {
    cookie.domain = stored_domain(cookie.domain);
    if (cookie.path.empty()) cookie.path = "/";
    if (cookie.url.empty()) cookie.url = url_for(cookie.domain, cookie.path);
    if (cookie.expiration_date <= now) cookie.expiration_date = now + stored_cookie_lifetime_seconds;
}

fw::Cookie to_web_cookie(const StoredCookie& stored) {
    fw::Cookie cookie;
    cookie.name = stored.name;
    cookie.value = stored.value;
    cookie.domain = stored.domain;
    cookie.path = stored.path;
    cookie.expires = stored.expiration_date;
    cookie.secure = stored.secure;
    cookie.http_only = stored.http_only;
    // "none" is accepted beside the "no_restriction" that capture writes. Any other text,
    // including a different letter case, falls back to lax.
    if (stored.same_site == "none" || stored.same_site == "no_restriction")
        cookie.same_site = fw::SameSite::none;
    else if (stored.same_site == "strict")
        cookie.same_site = fw::SameSite::strict;
    else
        cookie.same_site = fw::SameSite::lax;
    return cookie;
}

std::string snapshot(const std::vector<StoredCookie>& cookies) {
    std::vector<std::string> lines;
    lines.reserve(cookies.size());
    for (const auto& cookie : cookies)
        lines.push_back(cookie.name + '\n' + stored_domain(cookie.domain) + '\n' + cookie.value);
    // Sorting makes the result independent of the order in which the cookies were listed.
    std::ranges::sort(lines);  // std::string compares bytes as unsigned char: ascending byte order
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A zero byte parts the cookies because "\n" already parts the fields. Cookies b=1 and a=2
        // of ".example.com" give "a\n.example.com\n2", the zero byte, then "b\n.example.com\n1".
        if (i > 0) joined.push_back('\0');
        joined += lines[i];
    }
    return joined;
}

fw::Result<std::string> cookies_to_json(const std::vector<StoredCookie>& cookies) {
    // The ordered type keeps the fields in the order they are added below; the plain json type
    // would sort them by key.
    OrderedJson list = OrderedJson::array();
    for (const auto& c : cookies) {
        OrderedJson record = OrderedJson::object();
        record["url"] = c.url;
        record["name"] = c.name;
        record["value"] = c.value;
        record["domain"] = c.domain;
        record["path"] = c.path;
        record["secure"] = c.secure;
        record["httpOnly"] = c.http_only;
        record["expirationDate"] = c.expiration_date;
        record["sameSite"] = c.same_site;
        list.push_back(std::move(record));
    }
    // dump throws on text that is not UTF-8, and callers expect a failed result instead. The
    // type_error handler has to come before that of its base class, or it would never run.
    try {
        return list.dump(2);
    } catch (const nlohmann::json::type_error& error) {
        // The serialiser's own message quotes the offending byte, a piece of a cookie value: never show that.
        if (error.id == 316) return fw::fail("serialise: a cookie holds text that is not UTF-8");
        return fw::fail(error.what());
    } catch (const nlohmann::json::exception& error) {
        return fw::fail(error.what());
    }
}

std::optional<std::vector<StoredCookie>> parse_stored_cookies(std::string_view text) {
    // The last argument turns parse exceptions off, so bad text comes back as a discarded value. A
    // valid "[]" passes and yields an empty list, not a failure.
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
    std::vector<StoredCookie> cookies;
    cookies.reserve(parsed.size());
    for (const auto& record : parsed) {
        auto cookie = read_record(record);
        if (!cookie) return std::nullopt;  // one bad record makes the whole store unreadable
        cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

fw::Result<std::filesystem::path> cookie_file_path(const fw::App& app) {
    auto folder = app.data_dir();
    if (!folder) return fw::fail("app_data_dir: " + folder.error());
    return *folder / cookie_file_name;
}

std::optional<std::vector<StoredCookie>> load_stored_cookies(const fw::App& app) {
    auto path = cookie_file_path(app);
    if (!path) return std::nullopt;
    auto store = read_store_file(*path);
    if (store.kind != StoreFile::Kind::parsed || store.cookies.empty()) return std::nullopt;
    return std::move(store.cookies);
}

// Uses the system clock because expiries are calendar times that must hold across restarts; the
// value can jump when the clock is set.
std::int64_t unix_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace svc
