// Signatures made at test time by Debian's `minisign`, checked by our libsodium verification.
#include <gtest/gtest.h>

#include <functional>

#include "framework/updater/minisign.h"
#include "updater_test_support.h"

namespace {
using namespace fw::updater;
using namespace updater_test;

// The folder and both key pairs are made once and shared by the whole suite; the tests only read
// the keys. Each test writes its own package and signs it, so no signature is carried from one
// test to the next.
class MinisignVerify : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because both key pairs are made in it; the teardown deletes in
        // the reverse order.
        dir_ = new TempDir;
        keys_ = new KeyPair(KeyPair::make(dir_->path(), "release"));
        other_ = new KeyPair(KeyPair::make(dir_->path(), "other"));
    }
    static void TearDownTestSuite() {
        delete other_;
        delete keys_;
        delete dir_;
    }

    // The file name is fixed, so a second call within a test replaces the first package.
    fs::path package(std::string_view bytes = "a package\0with bytes") {
        auto p = dir_->path() / "package.tar.gz";
        write_file(p, bytes);
        return p;
    }

    // Verifies `file` against `sig_base64` with the release key, as the updater does.
    static fw::Result<std::string> verify(const fs::path& file, const std::string& sig_base64,
                                      const std::string& pubkey_base64 = keys_->pubkey_base64) {
        // The steps run in a fixed order and the first error is returned. A test that expects a
        // late error, such as a changed package, therefore also shows that the key and the
        // signature parsed.
        auto key = parse_public_key(pubkey_base64);
        if (!key) return fw::fail(key.error());
        auto sig = parse_signature(sig_base64);
        if (!sig) return fw::fail(sig.error());
        auto hash = hash_file(file);
        if (!hash) return fw::fail(hash.error());
        return verify_prehashed(*key, *sig, *hash);
    }

    // The signature file decoded, edited by `edit`, and encoded again.
    static std::string edited(const std::string& sig_base64, const std::function<void(std::string&)>& edit) {
        // Decoded bytes are fewer than the Base64 characters they came from, so a buffer of the
        // encoded size is large enough; len then gives the part really used.
        std::vector<unsigned char> raw(sig_base64.size());
        std::size_t len = 0;
        sodium_base642bin(raw.data(), raw.size(), sig_base64.data(), sig_base64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL);
        std::string text(raw.begin(), raw.begin() + static_cast<long>(len));
        edit(text);
        // Encoding again keeps the outer Base64 valid, so a refusal comes from the edited content
        // and not from the encoding.
        return base64(text);
    }

    // These are pointers because the objects can only be built in SetUpTestSuite, where the
    // folder's path is known.
    static inline TempDir* dir_ = nullptr;
    static inline KeyPair* keys_ = nullptr;
    static inline KeyPair* other_ = nullptr;
};

TEST_F(MinisignVerify, ThePublicKeyTextIsTheBase64OfTheWholeKeyFile) {
    // 152 characters are 38 groups of four, which hold 112 to 114 bytes. The key line alone is 56
    // characters, so this size shows that the comment line is included.
    EXPECT_EQ(keys_->pubkey_base64.size(), 152u);
    EXPECT_TRUE(parse_public_key(keys_->pubkey_base64));
}

TEST_F(MinisignVerify, AcceptsAPrehashedSignatureAndReturnsItsTrustedComment) {
    auto file = package();
    auto comment = verify(file, keys_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64"));
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "nimbo-reminders 2.0.8 linux-x86_64");
    // The verified comment is split into the package, version and platform it was signed for.
    auto release = parse_trusted_comment(*comment);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->package, "nimbo-reminders");
    EXPECT_EQ(release->version, "2.0.8");
    EXPECT_EQ(release->platform, "linux-x86_64");
}

TEST_F(MinisignVerify, RefusesALegacySignature) {
    auto file = package();
    // Key, package and comment are the same as in the accepted case, so only the legacy form can
    // cause the refusal.
    auto result = verify(file, keys_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64", /*legacy=*/true));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "signature: legacy signatures (not prehashed) are refused");
}

TEST_F(MinisignVerify, RefusesASignatureOfAnotherKey) {
    auto file = package();
    auto result = verify(file, other_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("signature: made with key ")) << result.error();

    // The same key id with another public key (a forged key file) fails on the signature itself.
    auto own = parse_public_key(keys_->pubkey_base64);
    auto foreign = parse_public_key(other_->pubkey_base64);
    ASSERT_TRUE(own && foreign);
    // The forged key has the other pair's key bytes under the release key's id. It passes the
    // comparison of ids that stopped the case above and reaches the signature check itself.
    auto forged = *foreign;
    forged.key_id = own->key_id;
    auto sig = parse_signature(keys_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64"));
    auto hash = hash_file(file);
    ASSERT_TRUE(sig && hash);
    EXPECT_EQ(verify_prehashed(forged, *sig, *hash).error(), "signature: the package does not match its signature");
}

TEST_F(MinisignVerify, RefusesAPackageWithAFlippedByte) {
    std::string bytes(4096, 'p');
    auto file = package(bytes);
    auto sig = keys_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64");
    // The signature is made before this change. One bit turns the 'p' at index 2000 into a 'q' and
    // the length stays 4096.
    bytes[2000] ^= 0x01;
    write_file(file, bytes);
    auto result = verify(file, sig);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "signature: the package does not match its signature");
}

TEST_F(MinisignVerify, RefusesATamperedTrustedComment) {
    auto file = package();
    auto sig = keys_->sign(file, "nimbo-reminders 2.0.7 linux-x86_64");
    auto tampered = edited(sig, [](std::string& text) {
        // The replacement has the same five characters in length, so the layout of the signature
        // file is unchanged.
        auto at = text.find("2.0.7");
        text.replace(at, 5, "2.0.9");
    });
    auto result = verify(file, tampered);
    ASSERT_FALSE(result);
    // The package still matches its own signature, so this error shows that the comment is covered
    // by a separate check.
    EXPECT_EQ(result.error(), "signature: the trusted comment does not match its signature");
}

TEST_F(MinisignVerify, RefusesMalformedSignatureAndKeyTexts) {
    auto file = package();
    auto sig = keys_->sign(file, "nimbo-reminders 2.0.8 linux-x86_64");
    // The cases cover two layers. Cutting 3 characters leaves an incomplete group and a trailing
    // newline is not tolerated, so both fail as Base64; 120 characters are 30 whole groups, which
    // decode cleanly and fail on the layout.
    struct Case {
        std::string text;
        const char* error;
    } signatures[] = {
        {"", "signature: not Base64"},
        {sig.substr(0, sig.size() - 3), "signature: not Base64"},  // cut inside a Base64 group
        {sig.substr(0, 120), "signature: not a minisign signature"},  // cut at a whole group: a short file
        {"!!!not-base64!!!", "signature: not Base64"},
        {sig + "\n", "signature: not Base64"},
        {base64("untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n"), "signature: not a minisign signature"},
        {edited(sig, [](std::string& t) { t.replace(t.find("trusted comment: "), 8, "comment:"); }),
         "signature: not a minisign signature"},
    };
    for (const auto& c : signatures) {
        auto result = verify(file, c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }

    // The key line alone and the first 100 characters, 25 whole groups, are both valid Base64 and
    // are refused for what they decode to. The last text has the two lines of a key file, but its
    // key is only 3 bytes.
    for (const std::string& key :
         {std::string("RWSwSxgoGW6h9A4kf/k6TApsm1ujP5mf6R6Jhyw6NQitPNwXq5iYea7+"),  // the key line alone
          keys_->pubkey_base64.substr(0, 100), std::string("%%%"), base64("untrusted comment: k\nAAAA\n")}) {
        auto parsed = parse_public_key(key);
        ASSERT_FALSE(parsed) << key;
        EXPECT_TRUE(parsed.error().starts_with("pubkey: ")) << parsed.error();
    }
}

// Words are separated by exactly one space: the doubled space in the third text is refused
// although it holds three words. The last text contains no space at all, so it is a single word.
TEST(TrustedComment, HasExactlyThreeWords) {
    for (const char* text : {"", "nimbo-reminders 2.0.8", "nimbo-reminders  2.0.8 linux-x86_64",
                             "nimbo-reminders 2.0.8 linux-x86_64 extra", "timestamp:1700000000\tfile:p.tar.gz"}) {
        EXPECT_FALSE(parse_trusted_comment(text)) << text;
    }
}

}  // namespace
