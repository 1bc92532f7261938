#pragma once
// The minisign targets take the key or signature file itself as input (a mutated file reaches far more of the
// parser than mutated Base64 does) and hand it over Base64-encoded, as the build setting and the feed carry it.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// The seed corpus's key, made with minisign for these targets only (its secret key was thrown away), and the
// package its seed signature covers.
inline constexpr std::string_view seed_public_key =
    "untrusted comment: minisign public key 919B196C6E308A8A\n"
    "RWSKijBubBmbkelr++538E6f9nkTfIrO3yPihcw8ac/VlU5ryvpgkKGT\n";
inline constexpr std::string_view seed_package = "seed package for the signature fuzz target\n";
inline constexpr std::string_view seed_trusted_comment = "nimbo-reminders 2.0.8 linux-x86_64";

}  // namespace fuzz
