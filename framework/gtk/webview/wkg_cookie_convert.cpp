#include "framework/gtk/webview/wkg_cookie_convert.h"

namespace fw::gtk {

Result<SoupCookie*> to_soup_cookie(const Cookie& cookie) {
    if (!cookie.domain || cookie.domain->empty()) return fail("no domain");
    bool secure = cookie.secure.value_or(true);
    // libsoup drops a SameSite=None cookie that is not secure without a word; say so instead.
    if (cookie.same_site == SameSite::none && !secure) return fail("SameSite=None requires Secure");
    SoupCookie* soup = soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain->c_str(),
                                       cookie.path.value_or("/").c_str(), -1);
    if (!soup) return fail("not a valid cookie");
    if (cookie.expires) {
        GDateTime* expires = g_date_time_new_from_unix_utc(*cookie.expires);
        if (!expires) {
            soup_cookie_free(soup);
            return fail("expiry out of range");
        }
        soup_cookie_set_expires(soup, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_secure(soup, secure);
    soup_cookie_set_http_only(soup, cookie.http_only.value_or(false));
    if (cookie.same_site) {
        switch (*cookie.same_site) {
        case SameSite::none: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE); break;
        case SameSite::strict: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_STRICT); break;
        case SameSite::lax: soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_LAX); break;
        }
    }
    return soup;
}

Cookie from_soup_cookie(SoupCookie* soup) {
    Cookie cookie;
    cookie.name = soup_cookie_get_name(soup);
    cookie.value = soup_cookie_get_value(soup);
    if (const char* domain = soup_cookie_get_domain(soup)) cookie.domain = domain;
    if (const char* path = soup_cookie_get_path(soup)) cookie.path = path;
    if (GDateTime* expires = soup_cookie_get_expires(soup)) cookie.expires = g_date_time_to_unix(expires);
    cookie.secure = soup_cookie_get_secure(soup) != FALSE;
    cookie.http_only = soup_cookie_get_http_only(soup) != FALSE;
    switch (soup_cookie_get_same_site_policy(soup)) {
    // The engine reports a cookie that named no SameSite as None. A real SameSite=None cookie is always secure
    // (the engine refuses it otherwise), so an insecure "None" is one that said nothing: leave it unset, or it
    // could never be put back.
    case SOUP_SAME_SITE_POLICY_NONE:
        if (cookie.secure == true) cookie.same_site = SameSite::none;
        break;
    case SOUP_SAME_SITE_POLICY_STRICT: cookie.same_site = SameSite::strict; break;
    case SOUP_SAME_SITE_POLICY_LAX: cookie.same_site = SameSite::lax; break;
    }
    return cookie;
}

}  // namespace fw::gtk
