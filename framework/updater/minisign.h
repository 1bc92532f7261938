#pragma once
// Verification of minisign signatures with libsodium. Only the prehashed form is accepted: the signature covers
// the BLAKE2b-512 hash of the file, so a package is hashed while it is read and never held whole in memory.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace fw::updater {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};         // over BLAKE2b-512 of the file
    std::string trusted_comment;                       // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// `base64_text` is the Base64 of a whole minisign public-key file ("untrusted comment: ...\nRW...\n").
Result<MinisignKey> parse_public_key(std::string_view base64_text);
// `base64_text` is the Base64 of a whole minisign signature file (four lines).
Result<MinisignSignature> parse_signature(std::string_view base64_text);

using Blake2b512 = std::array<std::uint8_t, 64>;
Result<Blake2b512> hash_file(const std::filesystem::path& file);

// Checks the key id, the signature over the file's hash and the global signature over the trusted comment.
// Returns the trusted comment, which is only trustworthy once this succeeds.
Result<std::string> verify_prehashed(const MinisignKey& key, const MinisignSignature& sig, const Blake2b512& hash);

// The trusted comment the release tooling signs: "<package> <version> <platform>", single spaces,
// e.g. "nimbo-reminders 2.0.8 linux-x86_64".
struct SignedRelease {
    std::string package, version, platform;
};
Result<SignedRelease> parse_trusted_comment(std::string_view comment);

// Checks a downloaded package: its signature and trusted comment under `key`, and that the signed comment names
// `version` (the feed's) and `platform` (this build's). The feed itself is unsigned, so without the version check
// an old signed package could be offered as a new version.
Result<> verify_release_package(const std::filesystem::path& package, const MinisignKey& key,
                                const MinisignSignature& signature, std::string_view version,
                                std::string_view platform);

}  // namespace fw::updater
