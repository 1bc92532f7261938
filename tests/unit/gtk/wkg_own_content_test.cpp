// The own pages in the real engine: the program still takes the window from a web page to an own page, both
// through the port and the way the backend's offline page does it, while a web page's own request for one is
// refused (the end-to-end tests show it from a real page: history, location and frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"
#include "tests/unit/gtk/gtk_file_server.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

constexpr std::string_view kIndex = "<!DOCTYPE html><title>index</title><body>own</body>";

fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = "com.nimbo.reminders.test";
    config.assets = {{"/index.html", "text/html", kIndex}, {"/offline.html", "text/html", kIndex}};
    return config;
}

class OwnContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto unique = std::to_string(getpid());
        data_dir_ = std::filesystem::temp_directory_path() / ("nimbo-own-content-test-" + unique);
        served_ = std::filesystem::temp_directory_path() / ("nimbo-own-content-served-" + unique);
        std::filesystem::remove_all(data_dir_);
        std::filesystem::create_directories(served_);
        std::ofstream(served_ / "web.html") << "<!DOCTYPE html><title>web</title><body>web</body>";
        platform_ = fw::make_platform(test_config());
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.title = "Nimbo Test";
        options.width = 640;
        options.height = 480;
        options.data_directory = data_dir_;
        options.handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            if (kind == fw::PageLoadKind::finished) finished_.push_back(url);
        };
        auto created = platform_->create_window(options);
        ASSERT_TRUE(created) << created.error();
        window_ = *created;
        ASSERT_TRUE(loaded("app://localhost/index.html"));
    }
    void TearDown() override {
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        std::error_code error;
        std::filesystem::remove_all(data_dir_, error);
        std::filesystem::remove_all(served_, error);
    }

    fw::gtk::GtkWebWindow& gtk() { return *std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_); }

    bool loaded(const std::string& url) {
        return pump_until([&] { return std::ranges::find(finished_, url) != finished_.end(); }, 20s);
    }

    std::filesystem::path data_dir_, served_;
    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    std::vector<std::string> finished_;
};

TEST_F(OwnContentTest, TheProgramTakesTheWindowFromAWebPageToAnOwnPageAndAWebPageCannot) {
    FileServer server(served_);
    ASSERT_FALSE(server.base.empty());
    const std::string web = server.base + "web.html";
    ASSERT_TRUE(window_->navigate(web));
    ASSERT_TRUE(loaded(web));

    // What a web page on show would ask for itself: the loading page, or the offline page with an address.
    EXPECT_FALSE(gtk().may_load_own_content("app://localhost/index.html"));
    EXPECT_FALSE(gtk().may_load_own_content("app://localhost/offline.html#https://example.org/"));
    EXPECT_TRUE(gtk().may_load_own_content(server.base + "other.html")) << "web pages are the policy's business";

    // The port's navigation.
    ASSERT_TRUE(window_->navigate("index.html"));
    EXPECT_TRUE(loaded("app://localhost/index.html")) << "after the web page";

    // The engine's own call, as the offline page is put in place of a web page that cannot be reached.
    ASSERT_TRUE(window_->navigate(web));
    finished_.clear();
    ASSERT_TRUE(loaded(web));
    webkit_web_view_load_uri(gtk().web_view(), "app://localhost/offline.html#https://example.org/");
    EXPECT_TRUE(loaded("app://localhost/offline.html#https://example.org/"));
    EXPECT_TRUE(gtk().may_load_own_content("app://localhost/index.html")) << "from an own page";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
