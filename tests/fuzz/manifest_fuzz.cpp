// The release feed's "latest.json", fetched from the network before anything is verified.
// Invariants: a manifest that parses carries a version that parses again, and a selected package URL is https;
// every reason given, and the version as lines and boxes show it, is one short line whatever the feed held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/updater/feed_text.h"
#include "framework/updater/manifest.h"
#include "framework/updater/semver.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// No control character (a feed's own text can no longer forge or repaint a line), and bounded: the message's own
// words plus at most 160 characters of the feed, each at most six bytes once escaped.
bool one_short_line(std::string_view text) {
    if (text.size() > 2048) return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = fw::updater::parse_manifest(text);
    if (!manifest) {
        FUZZ_CHECK(manifest.error().starts_with("manifest: "));
        FUZZ_CHECK(one_short_line(manifest.error()));
        return 0;
    }
    auto version = fw::parse_semver(manifest->version_text);
    FUZZ_CHECK(version.has_value());
    FUZZ_CHECK(fw::compare_semver(*version, manifest->version) == 0);
    FUZZ_CHECK(one_short_line(fw::updater::feed_text(manifest->version_text)));
    // The version as the updater prints it reads back as the same version.
    auto printed = fw::parse_semver(version->text());
    FUZZ_CHECK(printed.has_value() && fw::compare_semver(*printed, *version) == 0);
    for (const auto& key : {std::string("linux-x86_64"), std::string("windows-x86_64")}) {
        auto release = fw::updater::select_platform(*manifest, key);
        if (!release) {
            FUZZ_CHECK(one_short_line(release.error()));
            continue;
        }
        FUZZ_CHECK(manifest->platforms.contains(key));
        FUZZ_CHECK(fw::updater::is_https_url(release->url));
    }
    return 0;
}
