/*
 * Checks the conversion between the program's cookies and libsoup's, mostly by sending a cookie
 * there and back and comparing the fields.
 */
#include <gtest/gtest.h>

#include "framework/gtk/webview/wkg_cookie_convert.h"

using namespace fw;

namespace {
// The libsoup record belongs to the caller and is freed here before the result is used, so the
// converted cookie must hold its own copies of the text.
Cookie round_trip(const Cookie& cookie) {
    auto soup = gtk::to_soup_cookie(cookie);
    EXPECT_TRUE(soup.has_value()) << soup.error();
    Cookie back = gtk::from_soup_cookie(*soup);
    soup_cookie_free(*soup);
    return back;
}
}  // namespace

TEST(CookieConversion, FieldsSurviveTheEngineRecord) {
    Cookie cookie{"X-NIMBO-WEBAUTH-TOKEN", "v", ".nimbo.com", "/", 1900000000, true, true, SameSite::strict};
    Cookie back = round_trip(cookie);
    EXPECT_EQ(back.name, cookie.name);
    EXPECT_EQ(back.value, cookie.value);
    EXPECT_EQ(back.domain, cookie.domain);
    EXPECT_EQ(back.path, cookie.path);
    EXPECT_EQ(back.expires, cookie.expires);
    EXPECT_EQ(back.secure, true);
    EXPECT_EQ(back.http_only, true);
    EXPECT_EQ(back.same_site, SameSite::strict);
}

TEST(CookieConversion, SessionCookieHasNoExpiry) {
    Cookie back = round_trip({"s", "v", "www.nimbo.com", "/", std::nullopt, true, false, SameSite::lax});
    EXPECT_FALSE(back.expires.has_value());
}

TEST(CookieConversion, AnInsecureCookieWithoutSameSiteCanBePutBack) {
    // What the engine holds for "Set-Cookie: a=b" over plain transport: no SameSite attribute, not secure.
    SoupCookie* soup = soup_cookie_new("a", "b", "www.nimbo.com", "/", -1);
    soup_cookie_set_secure(soup, FALSE);
    soup_cookie_set_same_site_policy(soup, SOUP_SAME_SITE_POLICY_NONE);
    // The policy NONE on a cookie that is not secure has to be read as no SameSite at all. Read as
    // SameSite::none, it would be refused on the way back by the rule the last test checks, and
    // the cookie could not be restored.
    Cookie read = gtk::from_soup_cookie(soup);
    soup_cookie_free(soup);
    EXPECT_FALSE(read.same_site.has_value());
    auto again = gtk::to_soup_cookie(read);
    ASSERT_TRUE(again.has_value()) << again.error();
    soup_cookie_free(*again);
}

TEST(CookieConversion, SameSiteNoneMustBeSecure) {
    auto refused = gtk::to_soup_cookie({"a", "b", "www.nimbo.com", "/", std::nullopt, false, false, SameSite::none});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "SameSite=None requires Secure");
}
