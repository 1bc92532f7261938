// The release tooling's bundle, signature and manifest are what the updater accepts: bundle two versions, install
// the older one for a user, publish the newer one on a local HTTPS feed, and let the updater replace it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>

#include "framework/updater/semver.h"
#include "framework/updater/updater_facility.h"
#include "updater_test_support.h"

namespace {
using namespace updater_test;

const fs::path kTools = fs::path(NIMBO_SOURCE_DIR) / "tools/release";

// A build folder as CMake leaves it, holding a stand-in program that prints its version.
fs::path fake_build(const fs::path& dir, const std::string& version) {
    fs::create_directories(dir);
    write_file(dir / "CMakeCache.txt", "CMAKE_PROJECT_VERSION:STATIC=" + version + "\nNIMBO_RELEASE_BUILD:BOOL=ON\n");
    write_file(dir / "nimbo-reminders", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(dir / "nimbo-reminders", fs::perms(0755));
    write_file(dir / "nimbo-reminders-fetch", "#!/bin/sh\necho helper " + version + "\n");
    fs::permissions(dir / "nimbo-reminders-fetch", fs::perms(0755));
    return dir;
}

// Bundles a build folder and returns the first line the tool prints, which callers pass on as the
// bundle's path. Output without a newline would be returned whole.
std::string bundle(const fs::path& build) {
    auto out = run({(kTools / "bundle").string(), "--build", build.string(), "--out", (build / "release").string()});
    return out.substr(0, out.find('\n'));
}

TEST(ReleaseTooling, PublishesWhatTheUpdaterInstallsOverAnInstalledBundle) {
    TempDir dir;
    HttpsServer server;
    auto keys = KeyPair::make(dir.path(), "release");
    auto data = dir / "data";
    auto env = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + data.string(),
                                   "XDG_CONFIG_HOME=" + (dir / "config").string()});
        return run(argv);
    };

    env({(kTools / "install").string(), bundle(fake_build(dir / "build-old", "2.0.7"))});
    auto program = data / "nimbo-reminders/app/bin/nimbo-reminders";
    ASSERT_EQ(run({program.string()}), "2.0.7\n");
    // The program's transfers need the download helper beside it.
    EXPECT_EQ(run({(program.parent_path() / "nimbo-reminders-fetch").string()}), "helper 2.0.7\n");
    EXPECT_NE(read_file(data / "applications/com.nimbo.reminders.desktop").find("Exec=\"" + program.string() + "\"\n"),
              std::string::npos);

    run({(kTools / "sign-and-publish").string(), "--bundle", bundle(fake_build(dir / "build-new", "2.0.8")),
         "--secret-key", keys.sec.string(), "--out", server.root().string(), "--base-url", server.url("/files/"),
         "--pubkey", keys.pubkey_base64, "--notes", "Faster start"});
    auto manifest = fw::Json::parse(read_file(server.root() / "latest.json"));
    EXPECT_EQ(manifest["version"], "2.0.8");
    EXPECT_EQ(manifest["notes"], "Faster start");

    fw::UpdaterOptions options;
    options.transport.ca_file = server.ca_file().string();
    options.temp_root = dir.path();
    options.install = fw::updater::make_bundle_installer(program);
    fw::Json config = {{"endpoints", {server.url("/files/latest.json")}}, {"pubkey", keys.pubkey_base64}};
    auto updater = fw::make_updater_facility(config, *fw::parse_semver("2.0.7"), "linux-x86_64", options)->create();
    ASSERT_TRUE(updater) << updater.error();
    auto update = (*updater)->check();
    ASSERT_TRUE(update) << update.error();
    ASSERT_NE(*update, nullptr);
    EXPECT_EQ((*update)->version(), "2.0.8");
    auto installed = (*update)->download_and_install({}, {});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(run({program.string()}), "2.0.8\n");
    EXPECT_EQ(run({(program.parent_path() / "nimbo-reminders-fetch").string()}), "helper 2.0.8\n");

    // The same feed seen by the new version offers nothing.
    auto again = fw::make_updater_facility(config, *fw::parse_semver("2.0.8"), "linux-x86_64", options)->create();
    ASSERT_TRUE(again);
    auto none = (*again)->check();
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, nullptr);

    env({(kTools / "uninstall").string()});
    EXPECT_FALSE(fs::exists(data / "nimbo-reminders"));
    EXPECT_FALSE(fs::exists(data / "applications/com.nimbo.reminders.desktop"));
}

// The Windows installer published beside the Linux bundle, as a Windows program's updater sees it: its own entry,
// downloaded under the installer's name, held before it is verified and until the installer has it.
TEST(ReleaseTooling, TheWindowsInstallerIsPublishedBesideTheBundleAndHeldFromVerificationToInstall) {
    TempDir dir;
    HttpsServer server;
    auto keys = KeyPair::make(dir.path(), "release");
    // Publishes one artifact into the shared feed folder. It is called twice with the same output,
    // so the second run has to add its platform to latest.json and keep the first.
    auto publish = [&](const std::string& flag, const std::string& source) {
        run({(kTools / "sign-and-publish").string(), flag, source, "--secret-key", keys.sec.string(), "--out",
             server.root().string(), "--base-url", server.url("/files/"), "--pubkey", keys.pubkey_base64});
    };
    publish("--bundle", bundle(fake_build(dir / "build", "2.0.8")));
    // The file name carries the version and the platform, and the manifest's URL below ends in the
    // same name.
    auto installer = dir / "installers/nimbo-reminders-2.0.8-windows-x86_64-setup.exe";
    fs::create_directories(installer.parent_path());
    // The length is given because the text contains a NUL: 19 characters, then three bytes, make
    // 22. Without it the string would end at the NUL.
    write_file(installer, std::string("MZ installer bytes \0\x01\x02", 22));
    publish("--installer", installer.string());

    auto manifest = fw::Json::parse(read_file(server.root() / "latest.json"));
    EXPECT_EQ(manifest["version"], "2.0.8");
    // The Linux entry must survive the second publish, which wrote only the Windows one.
    ASSERT_TRUE(manifest["platforms"].contains("linux-x86_64"));
    EXPECT_EQ(manifest["platforms"]["windows-x86_64"]["url"],
              server.url("/files/nimbo-reminders-2.0.8-windows-x86_64-setup.exe"));

    std::vector<std::string> events;
    // This token makes the hold measurable: each shared_ptr to it raises its use count. The
    // callbacks capture it by reference, so copying them does not change the count.
    auto holding = std::make_shared<int>(0);
    fw::UpdaterOptions options;
    options.transport.ca_file = server.ca_file().string();
    options.temp_root = dir.path();
    // The download is stored under this name and not under the longer one in the URL, as the
    // recorded events show.
    options.package_name = "setup.exe";
    options.hold = [&](const fs::path& package) -> fw::Result<std::shared_ptr<void>> {
        // Reading the first two bytes shows that the downloaded file is already in place when the
        // hold is taken.
        events.push_back("hold " + package.filename().string() + " " + read_file(package).substr(0, 2));
        return std::static_pointer_cast<void>(holding);
    };
    options.install = [&](const fs::path& package) -> fw::Result<> {
        // The hold's token is still alive: the updater itself and this caller's copy.
        events.push_back("install " + package.filename().string() + " held by " + std::to_string(holding.use_count() - 1));
        EXPECT_EQ(read_file(package), read_file(installer));
        return {};
    };
    fw::Json config = {{"endpoints", {server.url("/files/latest.json")}}, {"pubkey", keys.pubkey_base64}};
    auto updater = fw::make_updater_facility(config, *fw::parse_semver("2.0.7"), "windows-x86_64", options)->create();
    ASSERT_TRUE(updater) << updater.error();
    auto update = (*updater)->check();
    // A failed check and a check without an update both stop the test, with a message that tells
    // them apart.
    ASSERT_TRUE(update && *update) << (update ? "no update" : update.error());
    auto installed = (*update)->download_and_install({}, [&] { events.push_back("before install"); });
    ASSERT_TRUE(installed) << installed.error();
    // The order is the rule under test: the package is held first, the caller is told just before
    // installing, and the installer runs while the hold lasts.
    EXPECT_EQ(events, (std::vector<std::string>{"hold setup.exe MZ", "before install", "install setup.exe held by 1"}));
    EXPECT_EQ(holding.use_count(), 1) << "the hold outlived the install";

    // Both cases must stop before the install. The first fails to take the hold; the second
    // appends a byte and then returns a valid token, so only a verification made after the hold
    // can notice the change.
    struct Case {
        const char* name;
        fw::updater::HoldFn hold;
        std::string error;
    } cases[] = {
        {"a package that cannot be held",
         [](const fs::path&) -> fw::Result<std::shared_ptr<void>> {
             return fw::fail("install: cannot hold the package: in use");
         },
         "install: cannot hold the package: in use"},
        // A swap that lands just before the hold takes effect is caught: the held file is the one verified.
        {"a package changed before it was held",
         [](const fs::path& package) -> fw::Result<std::shared_ptr<void>> {
             std::ofstream(package, std::ios::binary | std::ios::app) << "!";
             return std::make_shared<int>(0);
         },
         "signature: the package does not match its signature"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Only the hold is replaced. The install callback from above stays and would still record
        // an event if it ran, which is what the check for empty events relies on. A new facility
        // is made from the options each time.
        options.hold = c.hold;
        auto refused = fw::make_updater_facility(config, *fw::parse_semver("2.0.7"), "windows-x86_64", options)->create();
        ASSERT_TRUE(refused);
        auto offered = (*refused)->check();
        ASSERT_TRUE(offered && *offered);
        auto failed = (*offered)->download_and_install({}, [&] { events.push_back("before install"); });
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.error);
        EXPECT_TRUE(events.empty()) << "nothing runs after a refusal";
    }
}

TEST(ReleaseTooling, SignAndPublishRefusesAnInstallerItDidNotName) {
    TempDir dir;
    auto keys = KeyPair::make(dir.path(), "release");
    write_file(dir / "setup.exe", "MZ");
    // run_program is used where a tool is expected to fail, since its result carries the error
    // text.
    auto published =
        fw::updater::run_program({(kTools / "sign-and-publish").string(), "--installer", (dir / "setup.exe").string(),
                                  "--secret-key", keys.sec.string(), "--out", (dir / "out").string(), "--pubkey",
                                  keys.pubkey_base64});
    ASSERT_FALSE(published);
    EXPECT_NE(published.error().find("not an installer made by tools/release/windows-installer"), std::string::npos)
        << published.error();
    // No manifest may appear after a refusal, or the feed would offer a release that was turned
    // down.
    EXPECT_FALSE(fs::exists(dir / "out/latest.json"));
}

// A program file as far as the installer tooling reads it: a version block whose numeric product version is
// `numeric` (major, minor, patch) and whose "ProductVersion" text is `text`, as the resource compiler lays them out.
std::string program_with_version(std::array<std::uint16_t, 3> numeric, const std::string& text) {
    // Lowest byte first: 0x00020000 becomes the bytes 00 00 02 00. Each cast keeps only the low
    // eight bits of the shifted value.
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        // The braces matter: they make a string of two characters, while parentheses would make a
        // string of c repeated NULs. This widening is right for ASCII only.
        for (char c : ascii) out += std::string{c, '\0'};
        // The terminator is two zero bytes, one 16-bit unit.
        return out + std::string(2, '\0');
    };
    // Two 16-bit numbers are packed into each 32-bit value. For {2, 0, 8}, most is 0x00020000 and
    // least is 0x00080000.
    std::uint32_t most = std::uint32_t{numeric[0]} << 16 | numeric[1], least = std::uint32_t{numeric[2]} << 16;
    // "MZ" and 62 zero bytes put the block at offset 64. Its six 32-bit values take 24 bytes and
    // the 28 zeros bring it to 52. The name with its terminator is 30 bytes, so two more zeros
    // align the text that follows to four bytes.
    return "MZ" + std::string(62, '\0') + le32(0xFEEF04BD) + le32(0x00010000) + le32(most) + le32(least) +
           le32(most) + le32(least) + std::string(28, '\0') + utf16("ProductVersion") + std::string(2, '\0') +
           utf16(text) + std::string(16, '\0');
}

TEST(ReleaseTooling, TheWindowsInstallerRecordsOnlyTheVersionItsProgramCarries) {
    // The version must be readable, agree with itself and match the one asked for. The second
    // program says 2.0.8 in its numbers and 2.0.7 in its text; the tool reports that like a
    // missing resource and prefers neither.
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> extra;
        std::string error;
    } cases[] = {
        {"no version resource", "MZ" + std::string(200, '\0'), {}, "carries no readable version resource"},
        {"the number and the text disagree", program_with_version({2, 0, 8}, "2.0.7"), {},
         "carries no readable version resource"},
        // A relabelled program: the installer would record a version that is not the one that runs.
        {"another version asked for", program_with_version({2, 0, 7}, "2.0.7"), {"--version", "2.0.8"},
         "is version 2.0.7, not 2.0.8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "build");
        // The build folder is marked as a release of 2.0.7 in each case, so the refusal depends on
        // the program file and the extra arguments.
        write_file(dir / "build/CMakeCache.txt", "NIMBO_VERSION:STRING=2.0.7\nNIMBO_RELEASE_BUILD:BOOL=ON\n");
        write_file(dir / "build/nimbo-reminders.exe", c.program);
        std::vector<std::string> argv = {(kTools / "windows-installer").string(), "--build", (dir / "build").string(),
                                         "--out", (dir / "out").string()};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        auto made = fw::updater::run_program(argv);
        ASSERT_FALSE(made);
        EXPECT_NE(made.error().find(c.error), std::string::npos) << made.error();
        // The output folder itself must be absent, so the version has to be checked before
        // anything is created.
        EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is made for a program of unknown version";
    }
}

TEST(ReleaseTooling, SignAndPublishRefusesASignatureOfAnotherKey) {
    TempDir dir;
    auto keys = KeyPair::make(dir.path(), "release");
    auto other = KeyPair::make(dir.path(), "other");
    // The bundle is well formed and signed with a real key; only the public key given with it
    // belongs to another pair.
    auto published = fw::updater::run_program(
        {(kTools / "sign-and-publish").string(), "--bundle", bundle(fake_build(dir / "build", "2.0.8")),
         "--secret-key", other.sec.string(), "--out", (dir / "out").string(), "--pubkey", keys.pubkey_base64});
    ASSERT_FALSE(published);
    EXPECT_NE(published.error().find("minisign failed"), std::string::npos) << published.error();
    // The mismatch has to be found before the manifest is written, because installed programs
    // holding the release key would refuse such a package.
    EXPECT_FALSE(fs::exists(dir / "out/latest.json"));
}

}  // namespace
