// The cookie manager over the stand-in's one cookie jar (the profile's), its cookies and cookie lists.
#include "cookies.h"

#include <cmath>
#include <cwctype>
#include <optional>
#include <set>

#include "drive_cookies.h"
#include "page.h"
#include "state.h"

namespace standin {
namespace {

// Hands out cookie objects that are private copies of Cookie records, and works on the jar in
// state().cookies through the manager. Editing an object changes nothing in the jar until
// AddOrUpdateCookie stores it. Pointers coming back from callers are looked up in a set of live
// objects before they are cast. While a drive is active, AddOrUpdateCookie and GetCookies go to it
// in place of the jar, except that a set completion failure wins; deletions go to both. Name,
// domain and path together identify a cookie, and parse_target and sent_to decide which cookies
// belong to a URI.
class CookieObject;
// The runtime takes back only cookies it made itself (CreateCookie, CopyCookie, GetCookies).
std::set<const ICoreWebView2Cookie*>& own_cookies() {
    // Holds bare addresses without references. The constructor enters each object and the
    // destructor removes it, so an address found here belongs to a living CookieObject.
    static std::set<const ICoreWebView2Cookie*> cookies;
    return cookies;
}

class CookieObject final : public Object<ICoreWebView2Cookie> {
public:
    explicit CookieObject(Cookie cookie) : cookie_(std::move(cookie)) { own_cookies().insert(this); }
    ~CookieObject() override { own_cookies().erase(this); }
    const Cookie& cookie() const { return cookie_; }

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(cookie_.name, name);
    }
    HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* value) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(cookie_.value, value);
    }
    HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR value) override {
        STANDIN_THREAD_ONLY();
        // Null cannot be assigned to a std::wstring and is refused; an empty value is fine.
        if (!value) return E_INVALIDARG;
        cookie_.value = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* domain) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(cookie_.domain, domain);
    }
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) override {
        STANDIN_THREAD_ONLY();
        return cotask_string(cookie_.path, path);
    }
    HRESULT STDMETHODCALLTYPE get_Expires(double* expires) override {
        STANDIN_THREAD_ONLY();
        return put_out(expires, cookie_.expires);
    }
    HRESULT STDMETHODCALLTYPE put_Expires(double expires) override {
        STANDIN_THREAD_ONLY();
        // NaN compares false with everything, so it would pass the next line and be stored as an
        // expiry time.
        if (std::isnan(expires)) return E_INVALIDARG;
        // All negative times become -1: after put_Expires(-5), get_Expires gives -1 and
        // get_IsSession gives TRUE.
        cookie_.expires = expires < 0 ? -1 : expires;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, cookie_.http_only);
    }
    HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL value) override {
        STANDIN_THREAD_ONLY();
        cookie_.http_only = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* value) override {
        STANDIN_THREAD_ONLY();
        return put_out(value, static_cast<COREWEBVIEW2_COOKIE_SAME_SITE_KIND>(cookie_.same_site));
    }
    HRESULT STDMETHODCALLTYPE put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND value) override {
        STANDIN_THREAD_ONLY();
        // None, lax and strict are consecutive values, so checking both ends is enough.
        if (value < COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE || value > COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT)
            return E_INVALIDARG;
        cookie_.same_site = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsSecure(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        return put_out<BOOL>(value, cookie_.secure);
    }
    HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL value) override {
        STANDIN_THREAD_ONLY();
        cookie_.secure = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsSession(BOOL* value) override {
        STANDIN_THREAD_ONLY();
        // Derived from the expiry and not stored, so it follows put_Expires by itself.
        return put_out<BOOL>(value, cookie_.expires < 0);
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2Cookie; }

private:
    Cookie cookie_;
};

// Compares the address only and never reads through a foreign pointer. Being in the set proves the
// type, which is what makes the static_cast valid.
const CookieObject* own(ICoreWebView2Cookie* cookie) {
    if (!cookie || !own_cookies().contains(cookie)) return nullptr;
    return static_cast<const CookieObject*>(cookie);
}

class CookieList final : public Object<ICoreWebView2CookieList> {
public:
    // A snapshot: each record is copied into an object of its own, so later changes to the jar do
    // not show in the list.
    explicit CookieList(const std::vector<Cookie>& cookies) {
        for (const auto& cookie : cookies) items_.push_back(make<CookieObject>(cookie));
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        STANDIN_THREAD_ONLY();
        return put_out(count, static_cast<UINT32>(items_.size()));
    }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2Cookie** cookie) override {
        STANDIN_THREAD_ONLY();
        if (!cookie) return E_POINTER;
        if (index >= items_.size()) return E_INVALIDARG;
        *cookie = items_[index].get();
        (*cookie)->AddRef();
        return S_OK;
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2CookieList; }

private:
    std::vector<Ref<CookieObject>> items_;
};

// What sent_to needs to know of an address: the host in lower case without port or user info, and
// a path of at least "/".
struct Target {
    bool secure = false;
    std::wstring host, path;
};

// Scheme, host and path of an absolute http(s) URI; nothing for anything else.
std::optional<Target> parse_target(std::wstring_view uri) {
    Target target;
    size_t scheme_end = uri.find(L"://");
    if (scheme_end == std::wstring_view::npos) return std::nullopt;
    auto scheme = uri.substr(0, scheme_end);
    if (scheme != L"http" && scheme != L"https") return std::nullopt;
    target.secure = scheme == L"https";
    auto rest = uri.substr(scheme_end + 3);
    // The host part ends at the first of these characters. If there is none, host_end is npos and
    // substr takes everything.
    size_t host_end = rest.find_first_of(L"/?#");
    auto authority = rest.substr(0, host_end);
    // User info goes first and the port second, because user info may contain a colon too:
    // "me:pw@Host:80" becomes "Host:80", then "Host", and "host" after lowering. The other way
    // round would leave "me".
    if (size_t at = authority.rfind(L'@'); at != std::wstring_view::npos) authority.remove_prefix(at + 1);
    if (size_t colon = authority.find(L':'); colon != std::wstring_view::npos) authority = authority.substr(0, colon);
    if (authority.empty()) return std::nullopt;
    target.host = authority;
    for (auto& c : target.host) c = static_cast<wchar_t>(towlower(c));
    auto path = host_end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(host_end);
    // Cuts off query and fragment: "/a/b?x=1" becomes "/a/b", while "?x=1" leaves nothing and so
    // turns into "/".
    path = path.substr(0, path.find_first_of(L"?#"));
    target.path = path.empty() ? L"/" : std::wstring(path);
    return target;
}

// Tells whether a cookie goes with a request to the target: host, security and path must all fit.
bool sent_to(const Cookie& cookie, const Target& target) {
    std::wstring domain = cookie.domain;
    // A leading dot opens the cookie to subdomains; without it only the exact host matches.
    bool subdomains = !domain.empty() && domain.front() == L'.';
    if (subdomains) domain.erase(0, 1);
    // The character before the matching tail must be a dot. For ".site.test", "site.test" and
    // "a.site.test" match, but "mysite.test" does not, as "y" stands at that place.
    bool host_matches =
        target.host == domain || (subdomains && target.host.size() > domain.size() && target.host.ends_with(domain) &&
                                  target.host[target.host.size() - domain.size() - 1] == L'.');
    if (!host_matches || (cookie.secure && !target.secure)) return false;
    if (!target.path.starts_with(cookie.path)) return false;
    // A prefix counts only at a segment border: cookie path "/docs" covers "/docs" and "/docs/a"
    // but not "/docsets". A cookie path ending in "/" already brings the border with it.
    return target.path.size() == cookie.path.size() || cookie.path.ends_with(L'/') ||
           target.path[cookie.path.size()] == L'/';
}

// Has no state of its own, so every manager works on the same jar.
class CookieManager final : public Object<ICoreWebView2CookieManager> {
public:
    // Makes an object only; the jar is untouched. Name and domain must not be empty, the value may
    // be, and an empty path becomes "/". The caller receives the object's first reference.
    HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                           ICoreWebView2Cookie** cookie) override {
        STANDIN_GUARD("CreateCookie");
        if (!cookie) return E_POINTER;
        if (!name || !*name || !value || !domain || !*domain || !path) return E_INVALIDARG;
        *cookie = new CookieObject(Cookie{name, value, domain, *path ? path : L"/"});
        return S_OK;
    }
    // Copies the object's present state, including edits that were never stored in the jar.
    HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie* source, ICoreWebView2Cookie** cookie) override {
        STANDIN_GUARD("CopyCookie");
        if (!cookie) return E_POINTER;
        auto* original = own(source);
        if (!original) return E_INVALIDARG;
        *cookie = new CookieObject(original->cookie());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) override {
        STANDIN_GUARD("GetCookies");
        if (!handler) return E_INVALIDARG;
        std::wstring address = uri ? uri : L"";
        std::optional<Target> target;
        // A null or empty address leaves target unset, which later selects every cookie; any other
        // address must parse.
        if (!address.empty() && !(target = parse_target(address))) return E_INVALIDARG;
        log("GetCookies " + utf8(address));
        // Read now and not when the queued work runs, so the result is fixed at the time of this
        // call.
        auto failure = completion_failure("GetCookies");
        if (drive::active() && !failure) {
            drive::get_cookies(address, [handler = Ref<ICoreWebView2GetCookiesCompletedHandler>::share(handler)](
                                            HRESULT result, std::vector<Cookie> cookies) {
                auto list = make<CookieList>(cookies);
                // The list is lent for the length of the call; a handler that keeps it needs its
                // own reference. On failure it gets null.
                handler->Invoke(result, SUCCEEDED(result) ? list.get() : nullptr);
            });
            return S_OK;
        }
        // The handler is kept alive by a shared reference. The jar is read only when this work
        // runs, so a cookie stored after the call but before then is still reported.
        post([handler = Ref<ICoreWebView2GetCookiesCompletedHandler>::share(handler), target, failure] {
            if (failure) {
                handler->Invoke(*failure, nullptr);
                return;
            }
            std::vector<Cookie> matching;
            for (const auto& cookie : state().cookies)
                if (!target || sent_to(cookie, *target)) matching.push_back(cookie);
            auto list = make<CookieList>(matching);
            handler->Invoke(S_OK, list.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) override {
        STANDIN_GUARD("AddOrUpdateCookie");
        auto* given = own(cookie);
        if (!given) return E_INVALIDARG;
        log("AddOrUpdateCookie " + utf8(given->cookie().name) + " " + utf8(given->cookie().domain) +
            utf8(given->cookie().path));
        if (drive::active())
            drive::set_cookie(given->cookie());
        else
            store_cookie(given->cookie());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteCookie(ICoreWebView2Cookie* cookie) override {
        STANDIN_GUARD("DeleteCookie");
        auto* given = own(cookie);
        if (!given) return E_INVALIDARG;
        const Cookie& gone = given->cookie();
        log("DeleteCookie " + utf8(gone.name) + " " + utf8(gone.domain) + utf8(gone.path));
        if (drive::active()) drive::delete_cookies_at(gone.name, gone.domain, gone.path);
        // Value and flags play no part, so an object whose value was edited still deletes the
        // stored cookie.
        std::erase_if(state().cookies, [&](const Cookie& stored) {
            return stored.name == gone.name && stored.domain == gone.domain && stored.path == gone.path;
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteCookies(LPCWSTR name, LPCWSTR uri) override {
        STANDIN_GUARD("DeleteCookies");
        if (!name || !*name || !uri) return E_INVALIDARG;
        auto target = parse_target(uri);
        if (!target) return E_INVALIDARG;
        log("DeleteCookies " + utf8(name) + " " + utf8(uri));
        if (drive::active()) drive::delete_cookies(name, uri);
        // Can remove several cookies: for host "a.site.test", those of this name under
        // ".site.test" and under "a.site.test" both go.
        std::erase_if(state().cookies,
                      [&](const Cookie& stored) { return stored.name == name && sent_to(stored, *target); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) override {
        STANDIN_GUARD("DeleteCookiesWithDomainAndPath");
        if (!name || !*name || !domain || !path) return E_INVALIDARG;
        log("DeleteCookiesWithDomainAndPath " + utf8(name) + " " + utf8(domain) + utf8(path));
        if (drive::active()) drive::delete_cookies_at(name, domain, path);
        // The domain is compared as text, so ".site.test" does not cover "site.test" here. An
        // empty path matches cookies of any path.
        std::erase_if(state().cookies, [&](const Cookie& stored) {
            return stored.name == name && stored.domain == domain && (!*path || stored.path == path);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteAllCookies() override {
        STANDIN_GUARD("DeleteAllCookies");
        log("DeleteAllCookies");
        if (drive::active()) drive::delete_all_cookies();
        state().cookies.clear();
        return S_OK;
    }

protected:
    bool implements(REFIID iid) const override { return iid == IID_ICoreWebView2CookieManager; }
};

}  // namespace

Ref<ICoreWebView2CookieManager> make_cookie_manager() {
    return Ref<ICoreWebView2CookieManager>::adopt(new CookieManager());
}

}  // namespace standin

namespace standin {

// Replaces a cookie with the same name, domain and path where it stands, so its index for
// standin_cookie_entry stays the same; otherwise appends. Storing id=1 and then id=2 for one
// domain and path leaves a single entry, id=2.
void store_cookie(Cookie cookie) {
    for (auto& existing : state().cookies) {
        if (existing.name == cookie.name && existing.domain == cookie.domain && existing.path == cookie.path) {
            existing = std::move(cookie);
            // The cookie has been moved from, so going on to the push_back would add an emptied
            // record.
            return;
        }
    }
    state().cookies.push_back(std::move(cookie));
}

}  // namespace standin
