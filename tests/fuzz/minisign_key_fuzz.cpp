// The updater's public key (a build setting, and the key file the release tooling reads).
// Invariant: a key that parses, written again in minisign's own form, parses to the same key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/minisign.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/minisign_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view file(reinterpret_cast<const char*>(data), size);
    // The raw input as Base64 text too: the outer decoding's refusals.
    (void)fw::updater::parse_public_key(file);
    auto key = fw::updater::parse_public_key(fuzz::base64(file));
    if (!key) {
        FUZZ_CHECK(key.error().starts_with("pubkey: "));
        return 0;
    }
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
    raw.append(reinterpret_cast<const char*>(key->public_key.data()), key->public_key.size());
    auto canonical = "untrusted comment: minisign public key\n" + fuzz::base64(raw) + "\n";
    auto again = fw::updater::parse_public_key(fuzz::base64(canonical));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->key_id == key->key_id && again->public_key == key->public_key);
    return 0;
}
