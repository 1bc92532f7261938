// minisign file formats (https://jedisct1.github.io/minisign/): a public key is "Ed" + key id + Ed25519 key;
// a signature line is "ED" (prehashed) or "Ed" (legacy) + key id + Ed25519 signature, followed by the trusted
// comment and the global signature over signature || trusted comment.
#include "framework/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "framework/updater/feed_text.h"

namespace fw::updater {
namespace {

// The space at the end belongs to both prefixes, so cutting off kTrusted leaves exactly the
// comment's text.
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init() returns 1 when the library is already set up, so calling this before every use is
// fine; only a negative result is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Four characters decode to three bytes, and the extra three cover a length that is no
    // multiple of four. For 56 characters the buffer has 45 bytes, of which 42 are used.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder can succeed after stopping at a foreign character, so
    // `end` must be compared with the end of the text. No characters are set to be ignored, which
    // means a line break inside the text is refused too.
    if (text.empty() ||
        sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return fail("not Base64");
    }
    out.resize(len);
    return out;
}

// The lines of a minisign file; a final line break is optional and carriage returns are dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into `text`, so the caller's string must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // A line break at the very end adds no line, but a second one adds an empty line: "a\n\n"
        // gives "a" and "". The parsers compare the line count exactly, so they refuse such a
        // file.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return lines;
}

std::string hex(const std::array<std::uint8_t, 8>& id) {
    // minisign prints key ids as the little-endian 64-bit number in upper-case hex.
    std::string out;
    char buf[3];
    // The bytes 01 02 03 04 05 06 07 08 therefore print as 0807060504030201.
    for (int i = 7; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%02X", id[static_cast<std::size_t>(i)]);
        out += buf;
    }
    return out;
}

}  // namespace

// There are two layers of Base64: the argument encodes the whole key file, and the file's second
// line encodes the key itself.
Result<MinisignKey> parse_public_key(std::string_view base64_text) {
    auto file = base64_decode(base64_text);
    if (!file) return fail("pubkey: " + file.error());
    std::string text(file->begin(), file->end());
    auto lines = split_lines(text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return fail("pubkey: not a minisign public key");
    auto raw = base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which is where the
    // offsets 2 and 10 below come from. The size test must come before any indexing.
    if (!raw || raw->size() != 42) return fail("pubkey: not a minisign public key");
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("pubkey: unsupported key algorithm");
    MinisignKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
    return key;
}

Result<MinisignSignature> parse_signature(std::string_view base64_text) {
    auto file = base64_decode(base64_text);
    if (!file) return fail("signature: " + file.error());
    std::string text(file->begin(), file->end());
    auto lines = split_lines(text);
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The untrusted comment is checked for its prefix and then dropped, as no signature
    // covers it.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return fail("signature: not a minisign signature");
    }
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The global
    // signature is 64 bytes with no header.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) {
        return fail("signature: not a minisign signature");
    }
    // The two algorithms differ only in the case of the second letter. verify_prehashed() checks
    // against a file's hash, while a legacy signature is made over the file's own bytes.
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        return fail("signature: legacy signatures (not prehashed) are refused");
    }
    if ((*raw)[0] != 'E' || (*raw)[1] != 'D') return fail("signature: unsupported signature algorithm");
    MinisignSignature sig;
    std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::copy_n(global->begin(), 64, sig.global_signature.begin());
    return sig;
}

Result<Blake2b512> hash_file(const std::filesystem::path& file) {
    if (!ensure_sodium()) return fail("hash: libsodium failed to initialise");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("hash: cannot open " + file.string());
    crypto_generichash_state state;
    // No key and 64 bytes of output make this plain BLAKE2b-512, the hash a prehashed signature is
    // made over.
    crypto_generichash_init(&state, nullptr, 0, 64);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto got = in.gcount();
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still count. A file of 100,000 bytes is hashed as 65,536 and then 34,464.
        if (got > 0) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                      static_cast<unsigned long long>(got));
        }
    }
    // Reaching the end of the file also sets the fail bit, so only bad() tells a real read error
    // from a normal end.
    if (in.bad()) return fail("hash: read error on " + file.string());
    Blake2b512 out;
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

Result<std::string> verify_prehashed(const MinisignKey& key, const MinisignSignature& sig, const Blake2b512& hash) {
    if (!ensure_sodium()) return fail("signature: libsodium failed to initialise");
    // Comparing the ids first lets a package signed with another key be reported with both ids,
    // instead of as a general mismatch.
    if (sig.key_id != key.key_id) {
        return fail("signature: made with key " + hex(sig.key_id) + ", expected key " + hex(key.key_id));
    }
    if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.public_key.data()) != 0) {
        return fail("signature: the package does not match its signature");
    }
    // The global signature covers the 64 signature bytes followed directly by the comment's text.
    // A comment moved here from another signature by the same key therefore fails, and the comment
    // is returned only once both checks have passed.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.public_key.data()) != 0) {
        return fail("signature: the trusted comment does not match its signature");
    }
    return sig.trusted_comment;
}

Result<SignedRelease> parse_trusted_comment(std::string_view comment) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // `<=` lets a space at the end produce an empty last word, so "a b c " gives four words and is
    // refused. A double space, as in "a  b", gives three words with an empty one, which the second
    // half of the test below catches.
    while (start <= comment.size()) {
        auto space = comment.find(' ', start);
        if (space == std::string_view::npos) space = comment.size();
        words.emplace_back(comment.substr(start, space - start));
        start = space + 1;
    }
    if (words.size() != 3 || std::ranges::any_of(words, [](const std::string& w) { return w.empty(); })) {
        return fail("signature: the trusted comment is not \"<package> <version> <platform>\": " +
                    feed_text(comment));
    }
    return SignedRelease{words[0], words[1], words[2]};
}

// The order matters: the comment's words are compared only after verify_prehashed() has shown that
// the key's owner signed them.
Result<> verify_release_package(const std::filesystem::path& package, const MinisignKey& key,
                                const MinisignSignature& signature, std::string_view version,
                                std::string_view platform) {
    auto hash = hash_file(package);
    if (!hash) return fail(hash.error());
    auto comment = verify_prehashed(key, signature, *hash);
    if (!comment) return fail(comment.error());
    auto signed_release = parse_trusted_comment(*comment);
    if (!signed_release) return fail(signed_release.error());
    // A genuine signature is not enough: an older package offered under a newer version number
    // passes the signature checks and is stopped here. The texts are compared character by
    // character, so "2.0.8" and "2.0.8+1" differ.
    if (signed_release->version != version) {
        return fail("signature: the package is signed as version " + feed_text(signed_release->version) +
                    ", but the feed offers " + feed_text(version));
    }
    if (signed_release->platform != platform) {
        return fail("signature: the package is signed for " + feed_text(signed_release->platform) + ", not " +
                    std::string(platform));
    }
    return {};
}

}  // namespace fw::updater
