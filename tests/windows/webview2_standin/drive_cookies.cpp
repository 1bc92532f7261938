// The cookie manager on the engine's own jar: what the web view's cookie calls become in the driving mode. The
// runtime's domain rule is kept: a domain starting with '.' is sent to every subdomain, any other is the host's
// alone (the protocol makes that one from a URL).
#include "drive_cookies.h"

#include "runtime.h"

namespace standin::drive {
namespace {

// The runtime's COREWEBVIEW2_COOKIE_SAME_SITE_KIND: NONE, LAX, STRICT.
constexpr const char* same_site_names[] = {"None", "Lax", "Strict"};

nlohmann::json to_json(const Cookie& cookie) {
    nlohmann::json out = {{"name", utf8(cookie.name)},       {"value", utf8(cookie.value)},
                          {"path", utf8(cookie.path)},       {"secure", cookie.secure},
                          {"httpOnly", cookie.http_only},    {"sameSite", same_site_names[cookie.same_site % 3]}};
    std::string domain = utf8(cookie.domain);
    if (domain.starts_with('.'))
        out["domain"] = domain;
    else
        out["url"] = (cookie.secure ? "https://" : "http://") + domain + utf8(cookie.path);
    if (cookie.expires >= 0) out["expires"] = cookie.expires;
    return out;
}

Cookie from_json(const nlohmann::json& item) {
    Cookie cookie;
    cookie.name = wide(item.value("name", ""));
    cookie.value = wide(item.value("value", ""));
    std::string domain = item.value("domain", "");
    cookie.domain = wide(domain);
    cookie.path = wide(item.value("path", "/"));
    cookie.secure = item.value("secure", false);
    cookie.http_only = item.value("httpOnly", false);
    cookie.expires = item.value("session", true) ? -1 : item.value("expires", -1.0);
    std::string same_site = item.value("sameSite", "Lax");
    cookie.same_site = same_site == "None" ? 0 : same_site == "Strict" ? 2 : 1;
    return cookie;
}

}  // namespace

void get_cookies(const std::wstring& uri, std::function<void(HRESULT, std::vector<Cookie>)> done) {
    ask({{"op", "getCookies"}, {"uri", utf8(uri)}}, [done = std::move(done)](const nlohmann::json& reply) {
        if (reply.contains("error") || !reply.contains("cookies") || !reply["cookies"].is_array()) {
            done(E_FAIL, {});
            return;
        }
        std::vector<Cookie> cookies;
        for (const auto& item : reply["cookies"])
            if (item.is_object()) cookies.push_back(from_json(item));
        done(S_OK, std::move(cookies));
    });
}

void set_cookie(const Cookie& cookie) { send({{"op", "setCookie"}, {"cookie", to_json(cookie)}}); }

void delete_cookies(const std::wstring& name, const std::wstring& uri) {
    send({{"op", "deleteCookies"}, {"name", utf8(name)}, {"url", utf8(uri)}});
}

void delete_cookies_at(const std::wstring& name, const std::wstring& domain, const std::wstring& path) {
    nlohmann::json message = {{"op", "deleteCookies"}, {"name", utf8(name)}, {"domain", utf8(domain)}};
    if (!path.empty()) message["path"] = utf8(path);
    send(std::move(message));
}

void delete_all_cookies() { send({{"op", "clearCookies"}}); }

}  // namespace standin::drive
