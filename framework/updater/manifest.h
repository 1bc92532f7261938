#pragma once
// The release feed's manifest, "latest.json":
//   {"version": "2.0.8", "notes": "...", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"}}}
#include <map>
#include <string>
#include <string_view>

#include "framework/config.h"
#include "framework/result.h"

namespace fw::updater {

struct PlatformRelease {
    std::string url;        // https only
    std::string signature;  // Base64 of a minisign signature file
};

struct Manifest {
    std::string version_text;  // as written in the feed; reported to the user unchanged
    SemVer version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, PlatformRelease> platforms;
};

Result<Manifest> parse_manifest(std::string_view json_text);

// The entry for this platform, with its URL checked to be an https URL.
Result<PlatformRelease> select_platform(const Manifest& manifest, std::string_view platform_key);

// True when `url` parses as an absolute https URL with a host.
bool is_https_url(const std::string& url);

}  // namespace fw::updater
