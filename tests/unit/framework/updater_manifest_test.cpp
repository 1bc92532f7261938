#include <gtest/gtest.h>

#include "framework/updater/manifest.h"

namespace {
using fw::updater::parse_manifest;
using fw::updater::select_platform;

// Two platforms are listed so that a right choice can be told from the only choice. The signatures
// are just carried through in these tests; nothing verifies them.
constexpr const char* kManifest = R"({
  "version": "2.0.8+build.3",
  "notes": "Fixes",
  "pub_date": "2025-05-01T12:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://releases.example.org/nimbo-reminders-2.0.8-linux-x86_64.tar.gz", "signature": "c2ln"},
    "windows-x86_64": {"url": "https://releases.example.org/setup.exe", "signature": "d2lu"}
  }
})";

TEST(UpdaterManifest, ReadsTheFieldsAndKeepsTheVersionTextAsWritten) {
    auto m = parse_manifest(kManifest);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version_text, "2.0.8+build.3");
    // The build suffix stays in version_text but takes no part in the parsed version:
    // "2.0.8+build.3" equals {2, 0, 8, ""}.
    EXPECT_EQ(m->version, (fw::SemVer{2, 0, 8, ""}));
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->pub_date, "2025-05-01T12:00:00Z");
    auto linux = select_platform(*m, "linux-x86_64");
    ASSERT_TRUE(linux) << linux.error();
    EXPECT_EQ(linux->url, "https://releases.example.org/nimbo-reminders-2.0.8-linux-x86_64.tar.gz");
    EXPECT_EQ(linux->signature, "c2ln");
}

TEST(UpdaterManifest, NotesAndDateAreOptional) {
    auto m = parse_manifest(R"({"version": "3.0.0", "platforms": {}})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->notes, "");
    // An empty "platforms" object is accepted, while a manifest without that key is refused in the
    // next test.
    EXPECT_TRUE(m->platforms.empty());
}

TEST(UpdaterManifest, RefusesBrokenManifestsWithAReason) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {"{\"version\": \"2.0.8\", ", "manifest: not valid JSON"},
        {"[1, 2]", "manifest: not a JSON object"},
        {R"({"platforms": {}})", "manifest: missing \"version\""},
        {R"({"version": 208, "platforms": {}})", "manifest: \"version\" is not a string"},
        {R"({"version": "v2.0.8", "platforms": {}})", "manifest: \"version\" is not a semantic version: v2.0.8"},
        {R"({"version": "2.0.8"})", "manifest: missing \"platforms\""},
        {R"({"version": "2.0.8", "platforms": []})", "manifest: \"platforms\" is not an object"},
        {R"({"version": "2.0.8", "notes": 5, "platforms": {}})", "manifest: \"notes\" is not a string"},
        {R"({"version": "2.0.8", "platforms": {"linux-x86_64": "x"}})",
         "manifest: platform \"linux-x86_64\" is not an object"},
        {R"({"version": "2.0.8", "platforms": {"linux-x86_64": {"signature": "c2ln"}}})",
         "manifest: missing \"url\" for platform \"linux-x86_64\""},
        {R"({"version": "2.0.8", "platforms": {"linux-x86_64": {"url": "https://a.example/p"}}})",
         "manifest: missing \"signature\" for platform \"linux-x86_64\""},
        // The feed's own texts in a reason are quoted and escaped: no line of the log can be forged with them.
        {R"({"version": "2.0.8\n[updater] found 2.0.7 -> 9.9.9", "platforms": {}})",
         R"(manifest: "version" is not a semantic version: "2.0.8\n[updater] found 2.0.7 -> 9.9.9")"},
        {R"({"version": "2.0.8", "platforms": {"linux\u001b[2J": "x"}})",
         R"(manifest: platform "linux\x1b[2J" is not an object)"},
    };
    for (const auto& c : cases) {
        auto m = parse_manifest(c.json);
        ASSERT_FALSE(m) << c.json;
        EXPECT_EQ(m.error(), c.error) << c.json;
    }
}

TEST(UpdaterManifest, SelectsOnlyThisPlatformsHttpsEntry) {
    auto missing = parse_manifest(R"({"version": "2.0.8", "platforms": {"windows-x86_64": {"url": "https://a.example/s.exe", "signature": "x"}}})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(select_platform(*missing, "linux-x86_64").error(), "manifest: no release for platform \"linux-x86_64\"");

    for (const char* url : {"http://releases.example.org/p.tar.gz", "file:///tmp/p.tar.gz", "ftp://example.org/p",
                            "releases.example.org/p.tar.gz", "https://", "not a url"}) {
        fw::updater::Manifest m;
        m.platforms["linux-x86_64"] = {url, "c2ln"};
        auto selected = select_platform(m, "linux-x86_64");
        ASSERT_FALSE(selected) << url;
        EXPECT_EQ(selected.error(), std::string("manifest: package URL is not https: ") + url);
    }
}

}  // namespace
