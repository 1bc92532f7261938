// Cookies and browsing data through the engine's cookie manager and profile. Each call answers once, on the UI
// thread, with the step's label on its error.
#include <cmath>
#include <memory>

#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

namespace {

// The cookie manager hangs off the second version of the view interface, so the view is queried
// for that first. A null view gets its own message here; query would only report E_POINTER under
// the interface's label.
Result<ComPtr<ICoreWebView2CookieManager>> cookie_manager(const ComPtr<ICoreWebView2>& view) {
    if (!view) return fail("CoreWebView2: the web view is not ready");
    ComPtr<ICoreWebView2_2> view2;
    if (HRESULT hr = query(view, IID_ICoreWebView2_2, view2); FAILED(hr)) return hr_fail("ICoreWebView2_2", hr);
    ComPtr<ICoreWebView2CookieManager> manager;
    if (HRESULT hr = view2->get_CookieManager(&manager); FAILED(hr)) return hr_fail("CookieManager", hr);
    if (!manager) return fail("CookieManager: none");
    return manager;
}

// Reads every attribute or fails as a whole: the first property that cannot be read ends it, and
// its label starts the error.
Result<Cookie> read_cookie(ICoreWebView2Cookie* from) {
    Cookie cookie;
    auto name = read_string([&](LPWSTR* out) { return from->get_Name(out); }, "Name");
    if (!name) return fail(name.error());
    auto value = read_string([&](LPWSTR* out) { return from->get_Value(out); }, "Value");
    if (!value) return fail(value.error());
    auto domain = read_string([&](LPWSTR* out) { return from->get_Domain(out); }, "Domain");
    if (!domain) return fail(domain.error());
    auto path = read_string([&](LPWSTR* out) { return from->get_Path(out); }, "Path");
    if (!path) return fail(path.error());
    cookie.name = std::move(*name);
    cookie.value = std::move(*value);
    cookie.domain = std::move(*domain);
    cookie.path = std::move(*path);
    BOOL session = TRUE, secure = FALSE, http_only = FALSE;
    double expires = -1;
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
    if (auto got = check(from->get_IsSession(&session), "IsSession"); !got) return fail(got.error());
    // A session cookie has no end date, so expires stays unset for it.
    if (!session) {
        if (auto got = check(from->get_Expires(&expires), "Expires"); !got) return fail(got.error());
        // Fractions of a second are cut off: 1700000000.9 is kept as 1700000000. An infinite or
        // NaN value leaves the cookie without an expiry.
        if (std::isfinite(expires)) cookie.expires = static_cast<std::int64_t>(expires);
    }
    if (auto got = check(from->get_IsSecure(&secure), "IsSecure"); !got) return fail(got.error());
    if (auto got = check(from->get_IsHttpOnly(&http_only), "IsHttpOnly"); !got) return fail(got.error());
    if (auto got = check(from->get_SameSite(&same_site), "SameSite"); !got) return fail(got.error());
    cookie.secure = secure != FALSE;
    cookie.http_only = http_only != FALSE;
    cookie.same_site = same_site == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE     ? SameSite::none
                       : same_site == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT ? SameSite::strict
                                                                                : SameSite::lax;
    return cookie;
}

// An empty optional equals neither value, so a cookie that does not say gets lax.
COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site_kind(const std::optional<SameSite>& same_site) {
    if (same_site == SameSite::none) return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE;
    if (same_site == SameSite::strict) return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT;
    return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
}

// One cookie in, each step in turn; the first failing step names the cookie's failure.
Result<> add_one(ICoreWebView2CookieManager* manager, const Cookie& cookie) {
    const std::string& name = cookie.name;
    // The label carries the cookie's name but not its value, so a failure reads like "CreateCookie
    // sid: 0x80070057 ...".
    auto label = [&name](const char* step) { return std::string(step) + " " + name; };
    auto wide_name = win32::widen(cookie.name), wide_value = win32::widen(cookie.value);
    // What the cookie leaves open is filled in on the way: path / here, and further down not
    // HTTP-only, secure and lax.
    auto wide_domain = win32::widen(cookie.domain.value_or("")), wide_path = win32::widen(cookie.path.value_or("/"));
    ComPtr<ICoreWebView2Cookie> made;
    // Success without an object is a failure too; E_POINTER then stands in, since hr itself would
    // read as a success.
    if (HRESULT hr =
            manager->CreateCookie(wide_name.c_str(), wide_value.c_str(), wide_domain.c_str(), wide_path.c_str(), &made);
        FAILED(hr) || !made)
        return hr_fail(label("CreateCookie"), FAILED(hr) ? hr : E_POINTER);
    // Without put_Expires the new cookie stays a session cookie.
    if (cookie.expires) {
        if (HRESULT hr = made->put_Expires(static_cast<double>(*cookie.expires)); FAILED(hr))
            return hr_fail(label("SetExpires"), hr);
    }
    if (HRESULT hr = made->put_IsHttpOnly(cookie.http_only.value_or(false) ? TRUE : FALSE); FAILED(hr))
        return hr_fail(label("SetIsHttpOnly"), hr);
    if (HRESULT hr = made->put_IsSecure(cookie.secure.value_or(true) ? TRUE : FALSE); FAILED(hr))
        return hr_fail(label("SetIsSecure"), hr);
    if (HRESULT hr = made->put_SameSite(same_site_kind(cookie.same_site)); FAILED(hr))
        return hr_fail(label("SetSameSite"), hr);
    // Up to this call the attributes sit only on a loose object, so an earlier failure leaves the
    // store unchanged.
    if (HRESULT hr = manager->AddOrUpdateCookie(made.Get()); FAILED(hr)) return hr_fail(label("AddOrUpdateCookie"), hr);
    return {};
}

}  // namespace

void WebView::cookies(Done<std::vector<Cookie>> done) {
    // True means this call must not go on now. The lambda repeats the whole method with the same
    // arguments, which is why the test comes before any other step.
    if (wait_for_start<std::vector<Cookie>>([this, done] { cookies(done); }, done)) return;
    auto manager = cookie_manager(engine_->view);
    if (!manager) return done(fail(manager.error()));
    // The completion handler and the failure path at the end both need the callback, so it moves
    // into shared storage; done itself must not be called after this.
    auto shared = std::make_shared<Done<std::vector<Cookie>>>(std::move(done));
    auto handler = make_handler<ICoreWebView2GetCookiesCompletedHandler>(
        IID_ICoreWebView2GetCookiesCompletedHandler, "[cookies] read cookies",
        [shared](HRESULT code, ICoreWebView2CookieList* list) -> HRESULT {
            // The comma calls back first and then returns S_OK: the error has gone to the caller,
            // and the engine needs no second report.
            if (FAILED(code)) return (*shared)(hr_fail("GetCookies", code)), S_OK;
            std::vector<Cookie> found;
            UINT count = 0;
            // A null list leaves count at 0 and ends as an empty result, not as an error.
            if (list) {
                if (HRESULT hr = list->get_Count(&count); FAILED(hr)) return (*shared)(hr_fail("Count", hr)), S_OK;
            }
            for (UINT i = 0; i < count; ++i) {
                ComPtr<ICoreWebView2Cookie> item;
                // One unreadable cookie fails the whole read; those already found are dropped
                // rather than returned as if they were all.
                if (HRESULT hr = list->GetValueAtIndex(i, &item); FAILED(hr) || !item)
                    return (*shared)(hr_fail("GetValueAtIndex", FAILED(hr) ? hr : E_POINTER)), S_OK;
                auto cookie = read_cookie(item.Get());
                if (!cookie) return (*shared)(fail(cookie.error())), S_OK;
                found.push_back(std::move(*cookie));
            }
            (*shared)(std::move(found));
            return S_OK;
        });
    // An empty address asks for every cookie of the profile.
    if (HRESULT hr = (*manager)->GetCookies(L"", handler.Get()); FAILED(hr)) (*shared)(hr_fail("GetCookies", hr));
}

void WebView::delete_cookie(const Cookie& cookie, Done<void> done) {
    if (wait_for_start<void>([this, cookie, done] { delete_cookie(cookie, done); }, done)) return;
    // The domain is part of the match and has no sensible default, unlike the path, which falls
    // back to /.
    if (!cookie.domain || cookie.domain->empty()) return done(fail("the cookie has no domain"));
    auto manager = cookie_manager(engine_->view);
    if (!manager) return done(fail(manager.error()));
    // The store matches on name, domain and path; the other attributes do not take part.
    auto name = win32::widen(cookie.name), value = win32::widen(cookie.value), domain = win32::widen(*cookie.domain),
         path = win32::widen(cookie.path.value_or("/"));
    // Only a description of what to delete; it is never added to the store.
    ComPtr<ICoreWebView2Cookie> match;
    if (HRESULT hr = (*manager)->CreateCookie(name.c_str(), value.c_str(), domain.c_str(), path.c_str(), &match);
        FAILED(hr) || !match)
        return done(hr_fail("CreateCookie", FAILED(hr) ? hr : E_POINTER));
    // DeleteCookie has no completion handler, so done runs before this method returns, with the
    // result of the request itself.
    done(check((*manager)->DeleteCookie(match.Get()), "DeleteCookie"));
}

void WebView::add_cookies(const std::vector<Cookie>& cookies, Done<CookieApplyReport> done) {
    // The lambda copies the vector, because the caller's may be gone by the time it runs.
    if (wait_for_start<CookieApplyReport>([this, cookies, done] { add_cookies(cookies, done); }, done)) return;
    CookieApplyReport report;
    auto manager = cookie_manager(engine_->view);
    if (!manager) {
        // Nothing can go in: the one failure is the step that could not be taken.
        report.failures.push_back(manager.error());
        return done(report);
    }
    for (const auto& cookie : cookies) {
        // Skipped cookies count neither as applied nor as failures: of five, one without a domain
        // and one the engine refuses give applied 3 and one failure text.
        if (cookie.name.empty() || !cookie.domain || cookie.domain->empty()) continue;
        if (auto added = add_one(manager->Get(), cookie); added)
            ++report.applied;
        else
            report.failures.push_back(added.error());
    }
    done(report);
}

void WebView::clear_browsing_data(Done<void> done) {
    if (wait_for_start<void>([this, done] { clear_browsing_data(done); }, done)) return;
    if (!engine_->view) return done(fail("CoreWebView2: the web view is not ready"));
    ComPtr<ICoreWebView2_13> view13;
    if (HRESULT hr = query(engine_->view, IID_ICoreWebView2_13, view13); FAILED(hr)) {
        // A runtime without profiles (older than the SDK): its cookies are what holds a sign-in.
        if (hr != E_NOINTERFACE) return done(hr_fail("ICoreWebView2_13", hr));
        // Only E_NOINTERFACE leads here. This path removes cookies alone and answers at once,
        // without a completion event.
        auto manager = cookie_manager(engine_->view);
        if (!manager) return done(fail(manager.error()));
        return done(check((*manager)->DeleteAllCookies(), "DeleteAllCookies"));
    }
    ComPtr<ICoreWebView2Profile> profile;
    if (HRESULT hr = view13->get_Profile(&profile); FAILED(hr) || !profile)
        return done(hr_fail("Profile", FAILED(hr) ? hr : E_POINTER));
    ComPtr<ICoreWebView2Profile2> profile2;
    // There is no fallback at this step: a profile without this interface ends in an error and
    // nothing is cleared.
    if (HRESULT hr = query(profile, IID_ICoreWebView2Profile2, profile2); FAILED(hr))
        return done(hr_fail("ICoreWebView2Profile2", hr));
    // The answer comes from one of two places: the handler once the engine has finished, or the
    // last line when the call itself is refused.
    auto shared = std::make_shared<Done<void>>(std::move(done));
    auto handler = make_handler<ICoreWebView2ClearBrowsingDataCompletedHandler>(
        IID_ICoreWebView2ClearBrowsingDataCompletedHandler, "[cookies] clear browsing data",
        [shared](HRESULT code) -> HRESULT {
            (*shared)(check(code, "ClearBrowsingDataAll"));
            return S_OK;
        });
    if (HRESULT hr = profile2->ClearBrowsingDataAll(handler.Get()); FAILED(hr))
        (*shared)(hr_fail("ClearBrowsingDataAll", hr));
}

}  // namespace fw::wv2
