#pragma once
// How much of the service's cookies the store keeps. A page can set cookies without end (thousands of 4 KB ones
// in a loop); kept whole, they make a store of many megabytes that is rewritten and compared over and over, and
// a restore that puts back a jar so large that the service refuses every request it comes with. The bounds
// follow what browsers keep:
// - one cookie: name and value together at most 4096 bytes (RFC 6265's minimum, and the most that browsers
//   store); a domain of at most 253 bytes (the longest DNS name) and a path of at most
//   1024 bytes (the longest attribute value browsers accept). A larger cookie is left out, as a browser would
//   refuse it.
// - one registrable domain (the service's or its identity provider's, global or China-mainland) with all its
//   subdomains: at most 180 cookies (what browsers keep per domain) and at most 32 KiB of names and values. Those
//   cookies travel together in one Cookie header; servers commonly refuse headers beyond 8 to 64 KiB, and the
//   service's own sign-in needs a few KiB, so a set restored within this budget still reaches the service.
// - the whole store: at most 1 MiB as written. The budgets above come to well under half of that; only very many
//   cookies with very long paths get near it, and they are then left out too.
// Cookies the bounds leave out stay in the web view for the session; they are only not kept across a restart.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service_base/cookie_records.h"

namespace svc {

inline constexpr std::size_t max_cookie_bytes = 4096;     // name + value
inline constexpr std::size_t max_domain_name_bytes = 253;
inline constexpr std::size_t max_path_bytes = 1024;
inline constexpr std::size_t max_cookies_per_domain = 180;
inline constexpr std::size_t max_domain_cookie_bytes = 32 * 1024;  // names + values per registrable domain
// A store over this was not written within these bounds: it is set aside unread.
inline constexpr std::uintmax_t max_store_bytes = 1024 * 1024;

struct BoundedCookies {
    std::vector<StoredCookie> kept;  // in their original order
    std::size_t left_out = 0;
};

// Keeps what the bounds allow. Where a domain's budget runs short, sign-in cookies go first, then the smaller
// cookies before the larger: a flood of large cookies cannot push out the service's own small ones.
BoundedCookies bound_cookies(std::vector<StoredCookie> cookies);

// The most bytes the record takes in the store's text, separators and indentation included.
std::size_t stored_record_bytes(const StoredCookie& cookie);

}  // namespace svc
