/*
 * Tests the version parser and the comparison that ranks its results. Parsing yields three numbers
 * and a pre-release text, drops build metadata and gives an empty result for malformed input;
 * comparing gives a negative, zero or positive number.
 */
#include <gtest/gtest.h>

#include "framework/updater/semver.h"

namespace {

TEST(SemVer, ParsesReleasesPreReleasesAndIgnoresBuildMetadata) {
    auto v = fw::parse_semver("2.0.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (fw::SemVer{2, 0, 7, ""}));
    EXPECT_EQ(v->text(), "2.0.7");

    auto pre = fw::parse_semver("10.20.30-rc.1+build.5");
    ASSERT_TRUE(pre);
    EXPECT_EQ(*pre, (fw::SemVer{10, 20, 30, "rc.1"}));
    EXPECT_EQ(pre->text(), "10.20.30-rc.1");

    // The major number is the largest 64-bit value. Only the first hyphen starts the pre-release
    // part, and 0a may begin with a zero because its letter makes it non-numeric.
    auto big = fw::parse_semver("18446744073709551615.0.0-x-y.0a");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->major, 18446744073709551615ull);
    EXPECT_EQ(big->pre, "x-y.0a");
}

TEST(SemVer, RefusesTextsThatAreNotSemanticVersions) {
    // Among these, 18446744073709551616 is one past the 64-bit limit and must be refused, not
    // wrapped to 0.
    for (const char* text : {"", "2", "2.0", "2.0.7.1", "v2.0.7", "02.0.7", "2.00.7", "2.0.07", "2.0.7-", "2.0.7+",
                             "2.0.7-rc..1", "2.0.7-01", "2.0.7-rc_1", "2.0.7+b..1", " 2.0.7", "2.0.7 ", "-1.0.0",
                             "a.b.c", "18446744073709551616.0.0", "2..7"}) {
        EXPECT_FALSE(fw::parse_semver(text)) << text;
    }
}

// Each version is lower than the next: the precedence example of the semantic versioning rules, and more.
TEST(SemVer, ComparesByPrecedence) {
    const char* ordered[] = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.0.1",      "1.2.0",
                             "1.10.0",        "2.0.7",         "2.0.8-rc.1",       "2.0.8",      "10.0.0"};
    // Compares all 225 pairs of the 15 versions, both ways round and each with itself, so a
    // lopsided comparison fails too.
    for (std::size_t i = 0; i < std::size(ordered); ++i) {
        for (std::size_t j = 0; j < std::size(ordered); ++j) {
            auto a = fw::parse_semver(ordered[i]), b = fw::parse_semver(ordered[j]);
            ASSERT_TRUE(a && b);
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(fw::compare_semver(*a, *b), expected) << ordered[i] << " vs " << ordered[j];
        }
    }
}

TEST(SemVer, BuildMetadataDoesNotMakeAVersionNewer) {
    auto a = fw::parse_semver("2.0.7+20250101"), b = fw::parse_semver("2.0.7");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fw::compare_semver(*a, *b), 0);
    // Numeric identifiers compare as numbers even past 64 bits.
    auto c = fw::parse_semver("1.0.0-99999999999999999999"), d = fw::parse_semver("1.0.0-100000000000000000000");
    ASSERT_TRUE(c && d);
    // Compared as text, the leading 9 would rank above the leading 1 and reverse this result.
    EXPECT_LT(fw::compare_semver(*c, *d), 0);
}

}  // namespace
