// Signatures made once by Debian's `minisign` with a throwaway key (its secret key was deleted) and committed, so
// the verification is checked against the real tool's output also where the tool cannot run (the Windows suite).
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <random>
#include <string>

#include "framework/updater/minisign.h"

namespace embedded {
// Without `extern`, a const at namespace scope would be local to this file and would not refer to
// the embedded data.
extern const std::string_view fixture_package_bin;
extern const std::string_view fixture_package_bin_minisig;
extern const std::string_view fixture_package_bin_legacy_minisig;
extern const std::string_view fixture_package_bin_other_minisig;
extern const std::string_view fixture_release_pub;
extern const std::string_view fixture_other_pub;
}  // namespace embedded

namespace {

namespace fs = std::filesystem;
using namespace fw::updater;

std::string base64(std::string_view bytes) {
    // The encoded length counts a terminating NUL: 3 bytes give 4 characters and a length of 5,
    // cut back to 4 below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Each test gets its own folder with a fresh copy of the package, so one test can write a changed
// package without affecting another.
class MinisignFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("nimbo-minisign-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        package_ = write("package.bin", embedded::fixture_package_bin);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path write(const char* name, std::string_view bytes) {
        // The stream is a temporary, flushed and closed at the end of this statement, so the file
        // is complete when its path is returned.
        std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return dir_ / name;
    }

    // Parses the key, parses the signature, hashes package_ and checks them, in that order, and
    // returns the first error, so the text shows which step refused. The fixtures are plain file
    // texts while the parsers take Base64, hence the encoding.
    fw::Result<std::string> verify(std::string_view signature,
                                   std::string_view pubkey = embedded::fixture_release_pub) {
        auto key = parse_public_key(base64(pubkey));
        if (!key) return fw::fail(key.error());
        auto sig = parse_signature(base64(signature));
        if (!sig) return fw::fail(sig.error());
        auto hash = hash_file(package_);
        if (!hash) return fw::fail(hash.error());
        return verify_prehashed(*key, *sig, *hash);
    }

    fs::path dir_, package_;
};

TEST_F(MinisignFixture, AcceptsTheToolsPrehashedSignature) {
    auto comment = verify(embedded::fixture_package_bin_minisig);
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(*comment, "nimbo-reminders 2.0.8 windows-x86_64");
}

TEST_F(MinisignFixture, RefusesTheLegacyFormAnotherKeyAndAChangedPackage) {
    EXPECT_EQ(verify(embedded::fixture_package_bin_legacy_minisig).error(),
              "signature: legacy signatures (not prehashed) are refused");
    // The mismatch is tried from both sides: another key's signature against the release key, then
    // the release signature against another key.
    EXPECT_TRUE(verify(embedded::fixture_package_bin_other_minisig).error().starts_with("signature: made with key "));
    EXPECT_TRUE(verify(embedded::fixture_package_bin_minisig, embedded::fixture_other_pub)
                    .error()
                    .starts_with("signature: made with key "));

    std::string changed(embedded::fixture_package_bin);
    // Flipping one bit keeps the length, so only the content differs.
    changed.back() ^= 0x01;
    // verify hashes whatever package_ names, so from here it sees the changed file with the
    // original's signature.
    package_ = write("changed.bin", changed);
    EXPECT_EQ(verify(embedded::fixture_package_bin_minisig).error(),
              "signature: the package does not match its signature");
}

}  // namespace
