// The stand-in's cookie jar: cookies go only where they belong, and the profile's clearing empties the jar.
#include <utility>

#include "webview2_standin_fixture.h"

namespace standin_test {
namespace {

TEST_F(StandIn, CookiesRoundTripThroughTheJarAndGoOnlyWhereTheyBelong) {
    create_web_view();
    Held<ICoreWebView2_2> web_view2;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_2, reinterpret_cast<void**>(web_view2.out())), S_OK);
    Held<ICoreWebView2CookieManager> cookies;
    ASSERT_EQ(web_view2->get_CookieManager(cookies.out()), S_OK);

    Held<ICoreWebView2Cookie> session;
    ASSERT_EQ(cookies->CreateCookie(L"session", L"abc", L".nimbo.com", L"/", session.out()), S_OK);
    session->put_IsSecure(TRUE);
    session->put_IsHttpOnly(TRUE);
    // Seconds since the start of 1970, which the jar's text line below shows unchanged.
    session->put_Expires(1900000000);
    // CreateCookie only makes the object; this call puts it into the jar.
    ASSERT_EQ(cookies->AddOrUpdateCookie(session), S_OK);
    // Set without the cookie manager, yet it lands in the same jar, hence the count of 2. It is
    // not a secure cookie, which the http query below depends on.
    standin_cookie_set(L"theme", L"dark", L"app.nimbo.com", L"/settings", -1, 0, 0);
    ASSERT_EQ(standin_cookie_count(), 2u);
    char line[256];
    standin_cookie_entry(0, line, sizeof line);
    EXPECT_STREQ(line, ".nimbo.com / session=abc expires=1900000000 httponly secure");

    // Runs one GetCookies call to its end and returns the names in the order of the list. A null
    // uri asks for the whole jar.
    auto names_for = [&](const wchar_t* uri) {
        std::vector<std::wstring> names;
        EXPECT_EQ(cookies->GetCookies(uri, callback<ICoreWebView2GetCookiesCompletedHandler>(
                                               [&](HRESULT result, ICoreWebView2CookieList* list) {
                                                   EXPECT_EQ(result, S_OK);
                                                   UINT32 count = 0;
                                                   list->get_Count(&count);
                                                   for (UINT32 index = 0; index < count; ++index) {
                                                       Held<ICoreWebView2Cookie> cookie;
                                                       list->GetValueAtIndex(index, cookie.out());
                                                       LPWSTR name = nullptr;
                                                       cookie->get_Name(&name);
                                                       names.push_back(take(name));
                                                   }
                                                   Held<ICoreWebView2Cookie> beyond;
                                                   // Valid indexes end at count - 1, so count itself is
                                                   // the first one refused. With an empty list that is
                                                   // index 0.
                                                   EXPECT_EQ(list->GetValueAtIndex(count, beyond.out()), E_INVALIDARG);
                                                   return S_OK;
                                               })),
                  S_OK);
        // Has to run before the return: the handler fills the local names by reference.
        standin_run_pending();
        return names;
    };
    using Names = std::vector<std::wstring>;
    // .nimbo.com covers the host app.nimbo.com, and the path /settings covers /settings/theme.
    EXPECT_EQ(names_for(L"https://app.nimbo.com/settings/theme"), (Names{L"session", L"theme"}));
    // /settings is a textual prefix of /settingsx, but a path matches only at a slash or at its
    // end, so theme stays out.
    EXPECT_EQ(names_for(L"https://app.nimbo.com/settingsx"), (Names{L"session"}));
    EXPECT_EQ(names_for(L"http://app.nimbo.com/settings"), (Names{L"theme"})) << "a secure cookie over http";
    // The host contains nimbo.com but ends in evil.example, and domains are compared from the end.
    EXPECT_EQ(names_for(L"https://nimbo.com.evil.example/"), Names{});
    EXPECT_EQ(names_for(nullptr), (Names{L"session", L"theme"}));

    ASSERT_EQ(cookies->DeleteCookie(session), S_OK);
    EXPECT_EQ(names_for(nullptr), (Names{L"theme"}));
    ASSERT_EQ(cookies->DeleteAllCookies(), S_OK);
    EXPECT_EQ(standin_cookie_count(), 0u);

    // The profile's clear-all empties the jar before its handler hears of it, and not at all when it fails.
    Held<ICoreWebView2_13> web_view13;
    ASSERT_EQ(web_view_->QueryInterface(IID_ICoreWebView2_13, reinterpret_cast<void**>(web_view13.out())), S_OK);
    Held<ICoreWebView2Profile> profile;
    ASSERT_EQ(web_view13->get_Profile(profile.out()), S_OK);
    Held<ICoreWebView2Profile2> profile2;
    ASSERT_EQ(profile->QueryInterface(IID_ICoreWebView2Profile2, reinterpret_cast<void**>(profile2.out())), S_OK);
    auto clear_all = [&] {
        // E_PENDING and 99 are values the completion would not deliver here, so a handler that
        // never ran cannot pass for a result. E_PENDING also shows below that the call itself did
        // not run the handler.
        HRESULT outcome = E_PENDING;
        size_t left_at_completion = 99;
        EXPECT_EQ(
            profile2->ClearBrowsingDataAll(callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT r) {
                outcome = r;
                // Counted inside the handler, to see the jar as it stands at the moment the host
                // is told.
                left_at_completion = standin_cookie_count();
                return S_OK;
            })),
            S_OK);
        EXPECT_EQ(outcome, E_PENDING);
        standin_run_pending();
        return std::pair{outcome, left_at_completion};
    };
    standin_cookie_set(L"theme", L"dark", L"app.nimbo.com", L"/", -1, 0, 0);
    EXPECT_EQ(clear_all(), (std::pair{S_OK, size_t{0}}));
    standin_cookie_set(L"theme", L"dark", L"app.nimbo.com", L"/", -1, 0, 0);
    // Only the completion fails: the call itself still returns S_OK, and the handler then gets
    // E_FAIL with the one cookie still in the jar.
    standin_fail_completion("ClearBrowsingDataAll", E_FAIL);
    EXPECT_EQ(clear_all(), (std::pair{E_FAIL, size_t{1}}));
}

}  // namespace
}  // namespace standin_test
