#pragma once
// The cookie store's records: which cookies belong to the service, how a live cookie becomes a stored one and
// back, the change-detection snapshot, and the `cookies.json` format (a pretty-printed JSON array).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/cookie.h"
#include "framework/result.h"

namespace svc {

// One cookie of the store. The fields are in the order they are written to the file.
struct StoredCookie {
    std::string url;  // "https://" + domain without leading dots + path
    std::string name;
    std::string value;
    std::string domain;  // the stored domain (see `stored_domain`)
    std::string path;
    bool secure = true;
    bool http_only = false;
    std::int64_t expiration_date = 0;  // seconds since the Unix epoch
    std::string same_site = "lax";     // "strict", "lax" or "no_restriction"

    friend bool operator==(const StoredCookie&, const StoredCookie&) = default;
};

// Cookies without an expiry, and stored cookies already expired, are given this long (180 days).
inline constexpr std::int64_t stored_cookie_lifetime_seconds = 15552000;

inline constexpr std::string_view cookie_file_name = "cookies.json";

// The domain, with leading dots removed and ASCII folded, is one of the four registrable domains (the service's
// and its identity provider's, global and China-mainland) or lies under one of them.
bool is_service_domain(std::string_view domain);
// One of the service's sign-in cookie names, ignoring ASCII case.
bool is_auth_cookie_name(std::string_view name);
// The domain as stored: trimmed and lower-cased; a bare registrable domain gets a leading "." so that the
// restored cookie applies to its subdomains too.
std::string stored_domain(std::string_view domain);

// A live cookie of the service's domains as a stored one; nothing for other cookies. `now` is in seconds since
// the Unix epoch.
std::optional<StoredCookie> capture_cookie(const fw::Cookie& cookie, std::int64_t now);
std::vector<StoredCookie> capture_cookies(const std::vector<fw::Cookie>& cookies, std::int64_t now);
bool has_auth_name(const std::vector<StoredCookie>& cookies);

// Prepares a loaded record for putting back: stored domain, "/" for an empty path, the URL rebuilt when empty,
// and an expiry renewed when it is not in the future.
void normalise_for_restore(StoredCookie& cookie, std::int64_t now);
// The record as the web view takes it.
fw::Cookie to_web_cookie(const StoredCookie& cookie);

// Identifies a cookie set by names, domains and values (expiries are left out): equal snapshots need no write.
std::string snapshot(const std::vector<StoredCookie>& cookies);

// The store's text: two-space pretty-printed JSON, fields in record order; "[]" for no cookies. Fails with the
// serialiser's message (for example on a value that is not UTF-8).
fw::Result<std::string> cookies_to_json(const std::vector<StoredCookie>& cookies);
// Parses the store's text. Nothing when the text is not a JSON array of records or when any record lacks a
// required field or has one of the wrong type; a missing `url` reads as empty.
std::optional<std::vector<StoredCookie>> parse_stored_cookies(std::string_view text);

// The data folder joined with "cookies.json" ("app_data_dir: " + reason when the folder is unknown).
fw::Result<std::filesystem::path> cookie_file_path(const fw::App& app);
// The stored list; nothing when the file is missing, unreadable, over the store's bound, unparsable or empty. Only
// a regular file is read: anything else in its place (a FIFO, a device, a folder) reads as empty, said once.
std::optional<std::vector<StoredCookie>> load_stored_cookies(const fw::App& app);

// The current time in whole seconds since the Unix epoch.
std::int64_t unix_now();

}  // namespace svc
