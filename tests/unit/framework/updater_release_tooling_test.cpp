// The release tooling's bundle, signature and manifest are what the updater accepts: bundle two versions, install
// the older one for a user, publish the newer one on a local HTTPS feed, and let the updater replace it.
#include <gtest/gtest.h>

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
    return dir;
}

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

TEST(ReleaseTooling, SignAndPublishRefusesASignatureOfAnotherKey) {
    TempDir dir;
    auto keys = KeyPair::make(dir.path(), "release");
    auto other = KeyPair::make(dir.path(), "other");
    auto published = fw::updater::run_program(
        {(kTools / "sign-and-publish").string(), "--bundle", bundle(fake_build(dir / "build", "2.0.8")),
         "--secret-key", other.sec.string(), "--out", (dir / "out").string(), "--pubkey", keys.pubkey_base64});
    ASSERT_FALSE(published);
    EXPECT_NE(published.error().find("minisign failed"), std::string::npos) << published.error();
    EXPECT_FALSE(fs::exists(dir / "out/latest.json"));
}

}  // namespace
