/*
 * Reads the release feed's JSON into a Manifest and picks out one platform's package. Parsing
 * stops at the first problem and returns it as text, with values from the feed made fit for
 * display. The https rule is applied in select_platform() and not while parsing, so callers should
 * take the package URL from there.
 */
#include "framework/updater/manifest.h"

#include <memory>

#include "framework/updater/feed_text.h"
#include "framework/updater/semver.h"
#include "framework/web/url.h"

namespace fw::updater {
namespace {

// A missing key and an explicit null count as the same: a failure if required, otherwise an empty
// string. A value of another type fails even for an optional field.
Result<std::string> string_field(const Json& object, const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required) return fail(std::string("manifest: missing \"") + key + "\"");
        return std::string();
    }
    if (!it->is_string()) return fail(std::string("manifest: \"") + key + "\" is not a string");
    return it->get<std::string>();
}

}  // namespace

bool is_https_url(const std::string& url) {
    auto parsed = parse_url(url);
    return parsed && parsed->scheme == "https" && !parsed->host.empty();
}

Result<Manifest> parse_manifest(std::string_view json_text) {
    // The `false` turns exceptions off, so malformed text gives a discarded value that the next
    // line tests.
    Json doc = Json::parse(json_text, nullptr, false);
    if (doc.is_discarded()) return fail("manifest: not valid JSON");
    if (!doc.is_object()) return fail("manifest: not a JSON object");
    Manifest m;
    auto version = string_field(doc, "version", true);
    if (!version) return fail(version.error());
    m.version_text = *version;
    auto parsed = parse_semver(m.version_text);
    if (!parsed) return fail("manifest: \"version\" is not a semantic version: " + feed_text(m.version_text));
    m.version = *parsed;
    auto notes = string_field(doc, "notes", false);
    if (!notes) return fail(notes.error());
    m.notes = *notes;
    auto pub_date = string_field(doc, "pub_date", false);
    if (!pub_date) return fail(pub_date.error());
    m.pub_date = *pub_date;
    auto platforms = doc.find("platforms");
    if (platforms == doc.end()) return fail("manifest: missing \"platforms\"");
    if (!platforms->is_object()) return fail("manifest: \"platforms\" is not an object");
    for (const auto& [key, entry] : platforms->items()) {
        if (!entry.is_object()) return fail("manifest: platform " + quote_feed_text(key) + " is not an object");
        auto url = string_field(entry, "url", true);
        if (!url) return fail(url.error() + " for platform " + quote_feed_text(key));
        auto signature = string_field(entry, "signature", true);
        if (!signature) return fail(signature.error() + " for platform " + quote_feed_text(key));
        // One incomplete entry fails the whole manifest, even if it belongs to another platform. A
        // URL that is not https is stored as it is and matters only when its platform is selected.
        m.platforms.emplace(key, PlatformRelease{*url, *signature});
    }
    return m;
}

Result<PlatformRelease> select_platform(const Manifest& manifest, std::string_view platform_key) {
    // The key must match exactly, including case.
    auto it = manifest.platforms.find(std::string(platform_key));
    if (it == manifest.platforms.end()) {
        return fail("manifest: no release for platform \"" + std::string(platform_key) + "\"");
    }
    if (!is_https_url(it->second.url)) return fail("manifest: package URL is not https: " + feed_text(it->second.url));
    return it->second;
}

}  // namespace fw::updater
