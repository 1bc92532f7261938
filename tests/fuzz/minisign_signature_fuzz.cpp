// A release's signature, taken from the feed before anything is verified.
// Invariants: only the seed signature's own trusted comment verifies against the seed key (a comment changed
// after signing never does), and a trusted comment that reads as a release is exactly its three words.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater/minisign.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/minisign_common.h"

namespace {

fw::updater::Blake2b512 seed_hash() {
    fw::updater::Blake2b512 hash{};
    FUZZ_CHECK(sodium_init() >= 0);
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(fuzz::seed_package.data()),
                       fuzz::seed_package.size(), nullptr, 0);
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto key = fw::updater::parse_public_key(fuzz::base64(fuzz::seed_public_key));
    static const auto hash = seed_hash();
    FUZZ_CHECK(key.has_value());

    std::string_view file(reinterpret_cast<const char*>(data), size);
    (void)fw::updater::parse_signature(file);
    auto sig = fw::updater::parse_signature(fuzz::base64(file));
    if (!sig) {
        FUZZ_CHECK(sig.error().starts_with("signature: "));
        return 0;
    }
    auto verified = fw::updater::verify_prehashed(*key, *sig, hash);
    if (verified) FUZZ_CHECK(*verified == fuzz::seed_trusted_comment);

    auto release = fw::updater::parse_trusted_comment(sig->trusted_comment);
    if (release) {
        FUZZ_CHECK(!release->package.empty() && !release->version.empty() && !release->platform.empty());
        FUZZ_CHECK(release->package + " " + release->version + " " + release->platform == sig->trusted_comment);
    }
    return 0;
}
