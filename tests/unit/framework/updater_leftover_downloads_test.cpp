// Earlier update downloads are removed by name and owner, never through a link: run on every platform, since on
// Windows the installer's folder is what stays behind after an update.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>

#include "framework/system/file_ops.h"
#include "framework/updater/leftover_downloads.h"
#include "tests/support/test_system.h"

namespace {

namespace fs = std::filesystem;
using fw::updater::is_download_folder_name;
using fw::updater::remove_leftover_downloads;

class LeftoverDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device entropy;
        base_ = fs::temp_directory_path() / ("nimbo-leftover-test-" + std::to_string(entropy()));
        root_ = base_ / "temp";
        outside_ = base_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        write(outside_ / "keep.txt");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    static void write(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "bytes";
    }
    // A link to a folder (a junction on Windows), where this system lets the test make one.
    static bool link_folder(const fs::path& target, const fs::path& link) {
        std::string why;
        bool made = fw::fake::make_folder_link(target, link, why);
        if (!made) std::cout << "[ NOTE ] no folder links here (" << why << "); the link cases are skipped\n";
        return made;
    }

    fs::path base_, root_, outside_;
};

TEST(DownloadFolderName, IsThePrefixAndSixLettersOrDigits) {
    struct Case {
        const char* name;
        bool download;
    } cases[] = {
        {"nimbo-update-a1B2c3", true},   {"nimbo-update-ZZZZZZ", true},  {"nimbo-update-a1B2c", false},
        {"nimbo-update-a1B2c3d", false}, {"nimbo-update-a1B2c.", false}, {"nimbo-update-a1 2c3", false},
        {"xnimbo-update-a1B2c3", false}, {"nimbo-update-", false},       {"other-a1B2c3", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_download_folder_name(c.name), c.download) << c.name;
}

TEST_F(LeftoverDownloads, RemovesOnlyDownloadFoldersAndNothingOutsideThem) {
    write(root_ / "nimbo-update-AbC123" / "setup.exe");
    write(root_ / "nimbo-update-AbC123" / "nested" / "more.bin");
    fs::create_directories(root_ / "nimbo-update-emp7y0");
    write(root_ / "nimbo-update-file01");  // a file of that name is not a download folder
    write(root_ / "nimbo-update-long123" / "setup.exe");
    write(root_ / "someone-else-AbC123" / "setup.exe");

    auto removal = remove_leftover_downloads(root_);
    EXPECT_TRUE(removal.failures.empty());
    std::vector<fs::path> removed = removal.removed;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<fs::path>{root_ / "nimbo-update-AbC123", root_ / "nimbo-update-emp7y0"}));
    EXPECT_FALSE(fs::exists(root_ / "nimbo-update-AbC123"));
    EXPECT_FALSE(fs::exists(root_ / "nimbo-update-emp7y0"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "nimbo-update-file01"));
    EXPECT_TRUE(fs::exists(root_ / "nimbo-update-long123" / "setup.exe"));
    EXPECT_TRUE(fs::exists(root_ / "someone-else-AbC123" / "setup.exe"));
    // Nothing below the folder it was given: a nested folder of that name belongs to something else.
    write(root_ / "other" / "nimbo-update-Nested" / "x");
    remove_leftover_downloads(root_);
    EXPECT_TRUE(fs::exists(root_ / "other" / "nimbo-update-Nested" / "x"));
}

TEST_F(LeftoverDownloads, NeverFollowsALink) {
    if (!link_folder(outside_, root_ / "nimbo-update-Link01")) return;
    // A link named as a download is not a folder of ours: it stays, and so does what it leads to.
    write(root_ / "nimbo-update-Inner1" / "setup.exe");
    ASSERT_TRUE(link_folder(outside_, root_ / "nimbo-update-Inner1" / "escape"));

    auto removal = remove_leftover_downloads(root_);
    EXPECT_TRUE(removal.failures.empty());
    EXPECT_EQ(removal.removed, std::vector<fs::path>{root_ / "nimbo-update-Inner1"});
    EXPECT_FALSE(fs::exists(root_ / "nimbo-update-Inner1"));
    EXPECT_TRUE(fs::exists(root_ / "nimbo-update-Link01" / "keep.txt"));
    EXPECT_TRUE(fs::is_regular_file(outside_ / "keep.txt")) << "removal followed a link out of the folder";
}

TEST_F(LeftoverDownloads, AMissingTemporaryFolderIsNothingToRemove) {
    auto removal = remove_leftover_downloads(base_ / "missing", 3, std::chrono::milliseconds(1));
    EXPECT_TRUE(removal.removed.empty());
    EXPECT_TRUE(removal.failures.empty());
}

}  // namespace
