// Start-up work kept off the first page's way: the origins whose connections are prepared while the loading page
// shows, a real engine opening that connection before any navigation asks for it, and the spell checker turned
// on once the first page has loaded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "framework/gtk/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

TEST(WarmOrigin, KeepsOnlyTheOriginOfWebAddressesWithAPlainHost) {
    struct Case {
        const char* url;
        std::optional<std::pair<std::string, std::string>> expected;  // origin, host for the resolver
    };
    const Case cases[] = {
        {"https://www.nimbo.com/reminders?code=secret#x", {{"https://www.nimbo.com", "www.nimbo.com"}}},
        {"http://127.0.0.1:8443/a", {{"http://127.0.0.1:8443", "127.0.0.1"}}},
        {"https://[::1]:8443/", {{"https://[::1]:8443", "::1"}}},
        {"app://localhost/index.html", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"https:///no-host", std::nullopt},
        {"https://a%22b.example/", std::nullopt},  // a quote would end the script's string
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto origin = fw::gtk::warm_origin(c.url);
        ASSERT_EQ(origin.has_value(), c.expected.has_value());
        if (!origin) continue;
        EXPECT_EQ(origin->origin, c.expected->first);
        EXPECT_EQ(origin->host, c.expected->second);
    }
}

TEST(WarmOrigin, TheScriptListsEveryOriginAsAString) {
    auto script =
        fw::gtk::preconnect_script({{"https://a.example", "a.example"}, {"https://b.example:444", "b.example"}});
    EXPECT_NE(script.find("([\"https://a.example\",\"https://b.example:444\"]);"), std::string::npos) << script;
    EXPECT_NE(script.find("location.protocol !== \"app:\""), std::string::npos);
}

fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = "com.nimbo.reminders.test";
    config.assets = {{"/index.html", "text/html",
                      "<!DOCTYPE html><title>index</title><body style='background:#f5f5f7'>loading</body>"}};
    return config;
}

class WarmStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_dir_ = std::filesystem::temp_directory_path() / ("nimbo-warm-test-" + std::to_string(getpid()));
        std::filesystem::remove_all(data_dir_);
        platform_ = fw::make_platform(test_config());
        // A server that takes connections and never answers: what reaches it shows what the engine opened.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 8), 0);
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        service_ = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/reminders";
    }
    void TearDown() override {
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        close(listener_);
        std::error_code error;
        std::filesystem::remove_all(data_dir_, error);
    }

    void open(std::vector<std::string> warm_urls) {
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.width = 640;
        options.height = 480;
        options.visible = true;
        options.data_directory = data_dir_;
        options.warm_urls = std::move(warm_urls);
        options.handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            (kind == fw::PageLoadKind::started ? started_ : finished_).push_back(url);
        };
        auto created = platform_->create_window(options);
        ASSERT_TRUE(created) << created.error();
        window_ = *created;
    }

    bool connection_waiting() {
        pollfd waiting{listener_, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }

    WebKitWebContext* context() {
        return webkit_web_view_get_context(std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_)->web_view());
    }

    std::filesystem::path data_dir_;
    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    int listener_ = -1;
    std::string service_;
    std::vector<std::string> started_, finished_;
};

TEST_F(WarmStartTest, TheServiceIsConnectedToWhileTheLoadingPageShows) {
    open({service_});
    ASSERT_TRUE(pump_until([&] { return connection_waiting(); }, 20s)) << "no connection was opened ahead";
    // Nothing navigated there: the loading page is all the window has asked for.
    EXPECT_EQ(started_, std::vector<std::string>{"app://localhost/index.html"});
    EXPECT_EQ(window_->url(), "app://localhost/index.html");
}

TEST_F(WarmStartTest, WithoutAddressesToWarmNothingIsOpened) {
    open({});
    ASSERT_TRUE(pump_until([&] { return finished_.size() == 1; }, 20s));
    pump_until([] { return false; }, 1s);
    EXPECT_FALSE(connection_waiting());
}

TEST_F(WarmStartTest, SpellCheckingIsTurnedOnOnceTheFirstPageHasLoaded) {
    // The engine keeps the checker's state for the whole process: start from off, whatever ran before.
    WebKitWebContext* other = webkit_web_context_new();
    webkit_web_context_set_spell_checking_enabled(other, FALSE);
    g_object_unref(other);
    open({});
    EXPECT_FALSE(webkit_web_context_get_spell_checking_enabled(context()));
    ASSERT_TRUE(pump_until([&] { return webkit_web_context_get_spell_checking_enabled(context()); }, 20s));
    EXPECT_EQ(finished_.size(), 1u);
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context());
    ASSERT_NE(languages, nullptr);
    EXPECT_NE(languages[0], nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
