// Installing a package into a per-user bundle: real folders, real `tar`, the real swap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "framework/updater/linux_bundle.h"
#include "framework/updater/system_package.h"
#include "updater_test_support.h"

namespace {
using namespace fw::updater;
using namespace updater_test;

// Every test starts with version 2.0.7 installed under apps/app and an unpacked 2.0.8 tree in
// "new". Tests pack that tree, or a deliberately damaged one, install it over the first, and then
// look at the program, the folder's mode and the neighbouring names.
class BundleInstall : public ::testing::Test {
protected:
    // A bundle folder as the release tooling lays it out.
    static fs::path make_bundle(const fs::path& root, const std::string& version) {
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share/nimbo-reminders");
        write_file(root / "bin/nimbo-reminders", "#!/bin/sh\necho " + version + "\n");
        // The mode travels through tar into the installed copy, which the swap test then executes.
        fs::permissions(root / "bin/nimbo-reminders", fs::perms(0755));
        write_file(root / "share/nimbo-reminders/bundle.json",
                   R"({"program": "bin/nimbo-reminders", "version": ")" + version + R"(", "platform": "linux-x86_64"})");
        return root / "bin/nimbo-reminders";
    }

    fs::path package_of(const fs::path& folder) {
        // The output name is fixed, so a second call overwrites the first package; a test that
        // needs several renames each one before packing the next.
        auto out = dir_ / "package.tar.gz";
        run({"/usr/bin/tar", "--create", "--gzip", "--file", out.string(), "--directory", folder.string(), "."});
        return out;
    }

    // A package with hand-made member names, which `tar --create` would not write.
    fs::path crafted_package(const std::string& member) {
        // The counter gives each crafted package its own file, since one table holds several of
        // them at once.
        auto out = dir_ / ("crafted-" + std::to_string(++crafted_) + ".tar.gz");
        // The archive holds the odd name and a program but no bundle marker. The path error
        // expected for it therefore also shows that member names are judged before the marker is
        // looked for.
        run({"/usr/bin/python3", "-c",
             "import io, sys, tarfile\n"
             "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
             "    for name, data in ((sys.argv[2], b'evil'), ('bin/nimbo-reminders', b'#!/bin/sh\\n')):\n"
             "        info = tarfile.TarInfo(name); info.size = len(data); info.mode = 0o755\n"
             "        t.addfile(info, io.BytesIO(data))\n",
             out.string(), member});
        return out;
    }

    // Names in the bundle's parent folder other than the bundle itself (left-over staging folders).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(apps_)) {
            if (e.path() != root_) names.push_back(e.path().filename().string());
        }
        return names;
    }

    void SetUp() override {
        apps_ = dir_ / "apps";
        root_ = apps_ / "app";
        program_ = make_bundle(root_, "2.0.7");
        // Exists only in the old version: if it survives an install, the new files were merged
        // into the folder instead of replacing it.
        write_file(root_ / "share/nimbo-reminders/only-in-2.0.7.txt", "old");
        // A mode set on the installed folder alone, to see whether the swap carries it over to the
        // new one.
        fs::permissions(root_, fs::perms(0750));
        make_bundle(dir_ / "new", "2.0.8");
    }

    TempDir dir_;
    fs::path apps_, root_, program_;
    int crafted_ = 0;
};

TEST_F(BundleInstall, SwapsTheNewBundleInAndRemovesTheOldOne) {
    auto install = make_bundle_installer(program_);
    auto result = install(package_of(dir_ / "new"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 2.0.8\n");
    EXPECT_EQ(run({program_.string()}), "2.0.8\n");  // still executable, at the same path
    EXPECT_FALSE(fs::exists(root_ / "share/nimbo-reminders/only-in-2.0.7.txt"));
    // The package was not given this mode, so it has to be taken from the bundle being replaced.
    EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(BundleInstall, FindsTheBundleThroughASymlinkToTheProgram) {
    fs::create_directories(dir_ / "bin");
    fs::create_symlink(program_, dir_ / "bin/nimbo-reminders");
    auto bundle = find_bundle(dir_ / "bin/nimbo-reminders");
    ASSERT_TRUE(bundle) << bundle.error();
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // symlink.
    EXPECT_EQ(bundle->root, fs::canonical(root_));
    // The program is given relative to the bundle's root, not as the path that was asked about.
    EXPECT_EQ(bundle->program, "bin/nimbo-reminders");
}

TEST_F(BundleInstall, RefusesAProgramThatIsNotInABundle) {
    // Built from source: the program sits in a build folder with no marker.
    fs::create_directories(dir_ / "build");
    write_file(dir_ / "build/nimbo-reminders", "");
    auto built = find_bundle(dir_ / "build/nimbo-reminders");
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().starts_with("not an installed bundle: " + (dir_ / "build/nimbo-reminders").string()))
        << built.error();

    // Installed by the system: a bin folder, but no marker of ours.
    fs::create_directories(dir_ / "usr/bin");
    write_file(dir_ / "usr/bin/nimbo-reminders", "");
    auto install = make_bundle_installer(dir_ / "usr/bin/nimbo-reminders");
    auto result = install(package_of(dir_ / "new"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("not an installed bundle: ")) << result.error();
    // The same answer before any download, for both.
    for (const auto& program : {dir_ / "build/nimbo-reminders", dir_ / "usr/bin/nimbo-reminders"}) {
        auto installable = check_installable(program);
        ASSERT_FALSE(installable) << program;
        EXPECT_TRUE(installable.error().starts_with("not an installed bundle: ")) << installable.error();
    }
    EXPECT_TRUE(check_installable(program_)) << "an installed bundle in a folder of the user's";

    // A marker that names another program.
    write_file(root_ / "share/nimbo-reminders/bundle.json", R"({"program": "bin/other"})");
    EXPECT_TRUE(find_bundle(program_).error().starts_with("not an installed bundle: "));
    EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 2.0.7\n");
}

TEST_F(BundleInstall, LeavesAPackageManagedCopyToThePackageManager) {
    // The package's layout: the program and its marker in a private folder, a link to the program in /usr/bin.
    const auto lib = dir_ / "usr/lib/nimbo-reminders";
    const auto program = lib / "nimbo-reminders";
    fs::create_directories(lib);
    fs::create_directories(dir_ / "usr/bin");
    write_file(program, "");
    fs::create_symlink(program, dir_ / "usr/bin/nimbo-reminders");
    const std::string refusal = "installed by the system's package manager, which updates it";

    struct Case {
        const char* what;
        std::string marker;
        std::string error;
    } cases[] = {
        {"the package's own marker", R"({"manager": "dpkg", "package": "nimbo-reminders"})",
         refusal + " (package nimbo-reminders)"},
        // Whatever the marker holds, its presence decides; only a proper package name is shown.
        {"a name that could break a line", R"({"package": "nimbo\nreminders"})", refusal},
        {"a name of another type", R"({"package": 7})", refusal},
        {"no JSON at all", "dpkg", refusal},
        {"an empty marker", "", refusal},
    };
    for (const auto& c : cases) {
        write_file(lib / system_package_marker, c.marker);
        for (const auto& asked : {program, dir_ / "usr/bin/nimbo-reminders"}) {
            auto installable = check_installable(asked);
            ASSERT_FALSE(installable) << c.what << " " << asked;
            EXPECT_EQ(installable.error(), c.error) << c.what << " " << asked;
        }
    }
    // After an upgrade replaced the executable under the running program, the kernel's name for it ends in
    // " (deleted)": the marker beside it still counts.
    EXPECT_EQ(check_installable(lib / "nimbo-reminders (deleted)").error(), refusal);

    // A folder of that name is no marker: the copy is then just not a bundle.
    fs::remove(lib / system_package_marker);
    fs::create_directory(lib / system_package_marker);
    EXPECT_TRUE(check_installable(program).error().starts_with("not an installed bundle: "));

    // A bundle that also carries the marker belongs to the package manager.
    ASSERT_TRUE(check_installable(program_));
    write_file(program_.parent_path() / system_package_marker, R"({"package": "nimbo-reminders"})");
    EXPECT_EQ(check_installable(program_).error(), refusal + " (package nimbo-reminders)");
}

TEST_F(BundleInstall, RefusesBadPackagesAndLeavesTheOldBundleAlone) {
    // Looked up once and reused for every case, which works only as long as each refusal leaves
    // the installed bundle as it was.
    auto bundle = find_bundle(program_);
    ASSERT_TRUE(bundle) << bundle.error();
    fs::create_directories(dir_ / "empty");
    // The damage is cumulative. The first package lacks only the marker; after bin is removed as
    // well, the second lacks both, yet the missing program is the expected error, so that is
    // checked before the marker.
    fs::remove(dir_ / "new/share/nimbo-reminders/bundle.json");
    auto no_marker = package_of(dir_ / "new");
    fs::rename(no_marker, dir_ / "no-marker.tar.gz");
    fs::remove_all(dir_ / "new/bin");
    auto no_program = package_of(dir_ / "new");
    fs::rename(no_program, dir_ / "no-program.tar.gz");
    write_file(dir_ / "garbage.tar.gz", "this is not a gzip file");

    struct Case {
        fs::path package;
        std::string error_start;
    } cases[] = {
        {crafted_package("../escaped.txt"), "install: the package holds a path outside its folder: ../escaped.txt"},
        {crafted_package("share/../../escaped.txt"),
         "install: the package holds a path outside its folder: share/../../escaped.txt"},
        {crafted_package("/tmp/escaped.txt"), "install: the package holds a path outside its folder: /tmp/escaped.txt"},
        {dir_ / "no-program.tar.gz", "install: the package holds no program bin/nimbo-reminders"},
        {dir_ / "no-marker.tar.gz", "install: the package is not a bundle (no share/nimbo-reminders/bundle.json)"},
        {dir_ / "garbage.tar.gz", "install: cannot read the package: /usr/bin/tar: "},
    };
    for (const auto& c : cases) {
        fs::path copy = dir_ / "candidate.tar.gz";
        // Each case installs from a copy under one name, which replaces the copy left by the case
        // before it.
        fs::copy_file(c.package, copy, fs::copy_options::overwrite_existing);
        auto result = install_bundle_package(copy, *bundle);
        ASSERT_FALSE(result) << c.package;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
        EXPECT_EQ(read_file(program_), "#!/bin/sh\necho 2.0.7\n") << c.package;
        EXPECT_TRUE(fs::exists(root_ / "share/nimbo-reminders/only-in-2.0.7.txt"));
        // A refusal must also clean up whatever staging folder it made beside the bundle.
        EXPECT_TRUE(leftovers().empty()) << c.package;
        EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
    }
}

TEST(RunProgram, ReturnsOutputOrTheFirstLineOfTheError) {
    // printf repeats its format for each remaining argument, so three arguments give three pieces
    // that each end in a bar. A shell would have expanded $HOME and taken the semicolon as a
    // separator.
    auto out = run_program({"/usr/bin/printf", "%s|", "a b", "$HOME", ";"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "a b|$HOME|;|");  // arguments reach the program as they are: no shell
    // The program starts but exits with an error, so its own message follows the path. One that
    // cannot be started at all gets the fixed text checked last.
    auto failed = run_program({"/usr/bin/ls", "/no/such/folder"});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("/usr/bin/ls: ")) << failed.error();
    EXPECT_EQ(run_program({"/no/such/program"}).error(), "/no/such/program: cannot be run");
}

}  // namespace
