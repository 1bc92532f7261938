// The settings file and the cookie store when something other than a regular file sits in their place (a FIFO, a
// device, a folder), as a hostile or broken local environment leaves them: the start never waits on them. The
// settings file is then a file that cannot be read (start-up fails with the reason, the thing is left as it was);
// the cookie store reads as empty, said in one line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>

#include "framework/system/file_ops.h"
#include "service_base/cookie_records.h"
#include "tests/support/fake_platform.h"
#include "tray_base/state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `body` in a thread of its own: a call that blocks fails the test at a generous deadline instead of holding
// the suite (a refusal takes microseconds).
void within_deadline(const std::string& what, std::function<void()> body) {
    auto running = std::async(std::launch::async, std::move(body));
    if (running.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << what << ": blocked";
        std::quick_exit(1);  // the blocked thread cannot be joined
    }
    running.get();
}

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fw::files::create_unique_private_dir(fs::temp_directory_path(), "local-files-", root), 0);
    }
    void TearDown() override { fs::remove_all(root); }

    // Puts `kind` at `path`.
    static void place(const std::string& kind, const fs::path& path) {
        if (kind == "FIFO") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "link to a device") {
            fs::create_symlink("/dev/zero", path);
        } else {
            fs::create_directory(path);
        }
    }

    fs::path root;
};

TEST_F(LocalFiles, SettingsThatAreNotARegularFileFailTheStartAtOnceAndStay) {
    for (const std::string kind : {"FIFO", "link to a device", "folder"}) {
        fw::AppConfig config;
        config.identifier = "id-" + std::to_string(kind.size());  // a data folder for each kind
        const auto path = root / config.identifier / "settings.json";
        fs::create_directory(path.parent_path());
        place(kind, path);
        auto [app, platform] = fw::fake::make_test_app(config);
        platform->data_root = root;
        fw::Result<> result;
        within_deadline(kind, [&] { result = tray::init_tray_base(app, {}); });
        ASSERT_FALSE(result) << kind;
        const std::string reason = kind == "folder" ? "Is a directory" : "not a regular file";
        EXPECT_EQ(result.error(), "read: " + reason + " (" + path.string() + ")");
        auto status = fs::symlink_status(path);
        EXPECT_TRUE(kind != "FIFO" || fs::is_fifo(status)) << "left as it was";
        EXPECT_TRUE(kind != "link to a device" || fs::is_symlink(status)) << "left as it was";
    }
}

TEST_F(LocalFiles, ACookieStoreThatIsNotARegularFileReadsAsEmptyWithOneLine) {
    auto test = fw::fake::make_test_app();
    test.platform->data_root = root;
    fs::create_directory(root / "test.app");
    place("FIFO", root / "test.app" / "cookies.json");
    testing::internal::CaptureStderr();
    std::optional<std::vector<svc::StoredCookie>> loaded;
    within_deadline("FIFO", [&] {
        loaded = svc::load_stored_cookies(test.app);
        loaded = svc::load_stored_cookies(test.app);  // asked again at every persist: said once
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[cookies] the cookie store is not a regular file, read as empty: " +
                  (root / "test.app" / "cookies.json").string() + "\n");
    EXPECT_EQ(loaded, std::nullopt);
    EXPECT_TRUE(fs::is_fifo(root / "test.app" / "cookies.json"));
}

}  // namespace
