/*
 * Splits a URL into scheme, host and path through a short-lived libcurl handle, and copies each
 * part out so that nothing returned depends on libcurl's memory.
 */
#include "service_base/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace svc {

namespace {

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> get_part(CURLU* handle, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, 0) != CURLUE_OK) return std::nullopt;
    // Owns the text before the copy is made, so it is freed even if the copy throws.
    std::unique_ptr<char, CurlTextDeleter> text(raw);
    return std::string(raw ? raw : "");
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    // Our own content is served under a scheme of its own, so any scheme with an authority is accepted.
    std::string text(url);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    // A part libcurl does not report gets a default instead of failing the whole parse.
    parts.scheme = get_part(handle.get(), CURLUPART_SCHEME).value_or("");
    parts.host = get_part(handle.get(), CURLUPART_HOST).value_or("");
    parts.path = get_part(handle.get(), CURLUPART_PATH).value_or("/");
    return parts;
}

std::optional<std::string> url_host(std::string_view url) {
    auto parts = parse_url_parts(url);
    if (!parts || parts->host.empty()) return std::nullopt;
    return parts->host;
}

}  // namespace svc
