// The end of a page's web process, with a real WebKit web view under Xvfb: the page is loaded again in a fresh
// process and its timers run again, a navigation that waited for the loading page goes ahead in its place, and a
// window that goes away loads nothing more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);

// The page counts the turns of a timer into its title: a count that starts again is a page loaded again.
constexpr std::string_view kTicking =
    "<!DOCTYPE html><title>0</title><script>let n = 0; setInterval(() => { document.title = String(++n); }, 20);"
    "</script>";
constexpr std::string_view kOther = "<!DOCTYPE html><title>other</title>";

class WebProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::AppConfig config;
        config.product_name = "Nimbo Test";
        config.identifier = "com.nimbo.reminders.test";
        config.assets = {{"/index.html", "text/html", kTicking}, {"/other.html", "text/html", kOther}};
        platform_ = fw::make_platform(config);
    }
    void TearDown() override {
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
    }

    void open() {
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.title = "Nimbo Test";
        options.visible = false;
        options.handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            if (kind == fw::PageLoadKind::started) started_.push_back(url);
        };
        auto created = platform_->create_window(options);
        ASSERT_TRUE(created) << created.error();
        window_ = *created;
        gtk_ = std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_);
    }

    long ticks() {
        const char* title = gtk_ && gtk_->alive() ? webkit_web_view_get_title(gtk_->web_view()) : nullptr;
        return title ? std::strtol(title, nullptr, 10) : 0;
    }

    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    std::shared_ptr<fw::gtk::GtkWebWindow> gtk_;
    std::vector<std::string> started_;
};

TEST_F(WebProcessTest, AnEndedWebProcessLoadsThePageAgainInAFreshOneWhoseTimersRun) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(pump_until([&] { return ticks() > 5; })) << "the page's timer never ran";
    ASSERT_EQ(started_.size(), 1u);

    testing::internal::CaptureStderr();
    webkit_web_view_terminate_web_process(gtk_->web_view());
    bool again = pump_until([&] { return started_.size() == 2; });
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(again) << "the page was not loaded again";
    EXPECT_EQ(said, "[webview] web process ended (ended on request); loading the page again\n");
    EXPECT_EQ(started_.back(), "app://localhost/index.html");
    // The count starts anew and goes on: the timers of a live page.
    ASSERT_TRUE(pump_until([&] { return ticks() > 0 && ticks() < 50; }));
    long now = ticks();
    EXPECT_TRUE(pump_until([&] { return ticks() > now + 5; }));

    // Ended again at once: the series backs off, and says when it will try.
    testing::internal::CaptureStderr();
    webkit_web_view_terminate_web_process(gtk_->web_view());
    pump_until([] { return !g_main_context_pending(nullptr); }, 1s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[webview] web process ended (ended on request); loading the page again in 2 s\n");
    EXPECT_TRUE(pump_until([&] { return started_.size() == 3; }, 20s));
}

// A page asked for while the lost page waits for its turn is what the fresh process loads; the lost page is not
// loaded over it when its wait is over.
TEST_F(WebProcessTest, ANavigationDuringTheWaitTakesTheReloadsPlace) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(pump_until([&] { return ticks() > 0; }));
    webkit_web_view_terminate_web_process(gtk_->web_view());
    ASSERT_TRUE(pump_until([&] { return started_.size() == 2; }));
    ASSERT_TRUE(pump_until([&] { return ticks() > 0; }));

    webkit_web_view_terminate_web_process(gtk_->web_view());  // a reload now waits 2 s
    pump_until([] { return !g_main_context_pending(nullptr); }, 1s);
    ASSERT_TRUE(window_->navigate("other.html"));
    ASSERT_TRUE(pump_until([&] { return started_.size() == 3; }));
    pump_until([] { return false; }, 4s);  // past the reload's time
    EXPECT_EQ(started_, (std::vector<std::string>{"app://localhost/index.html", "app://localhost/index.html",
                                                  "app://localhost/other.html"}));
    EXPECT_EQ(window_->url(), "app://localhost/other.html");
}

// A window that goes away, or a program whose exit is under way (its exit work may still take a few seconds), has
// no use for a fresh process.
TEST_F(WebProcessTest, AWindowDestroyedOrAProgramEndingAsItsProcessEndsLoadsNothing) {
    for (bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "exiting");
        started_.clear();
        ASSERT_NO_FATAL_FAILURE(open());
        ASSERT_TRUE(pump_until([&] { return ticks() > 0; }));
        testing::internal::CaptureStderr();
        if (!destroyed) gtk_->host()->exit->exiting = true;
        webkit_web_view_terminate_web_process(gtk_->web_view());
        // The engine tells of the end at once, before the window goes: the reload it announces is what must not
        // happen.
        if (destroyed) {
            ASSERT_TRUE(window_->destroy());
        }
        pump_until([] { return false; }, 1s);
        std::string said = testing::internal::GetCapturedStderr();
        if (!destroyed) {
            EXPECT_EQ(said, "");
        }
        EXPECT_EQ(started_.size(), 1u);
        gtk_->host()->exit->exiting = false;
        (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        window_ = nullptr;
    }
}

}  // namespace
