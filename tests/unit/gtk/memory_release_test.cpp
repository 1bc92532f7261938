// A window hidden in the tray releases its engine's memory and takes it back when shown, with a real WebKit web
// view under Xvfb whose page keeps running meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "framework/gtk/system/gtk_memory_release.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;
using namespace std::chrono_literals;

[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);

// The page counts the turns of a timer into its title, so the test can see that it keeps running.
constexpr std::string_view kPage =
    "<!DOCTYPE html><title>0</title><script>let n = 0; setInterval(() => { document.title = String(++n); }, 20);"
    "</script>";

class MemoryReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::AppConfig config;
        config.product_name = "Nimbo Test";
        config.identifier = "com.nimbo.reminders.test";
        config.assets = {{"/index.html", "text/html", kPage}};
        platform_ = fw::make_platform(config);
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.title = "Nimbo Test";
        options.visible = false;
        auto created = platform_->create_window(options);
        ASSERT_TRUE(created) << created.error();
        window_ = *created;
        gtk_ = std::dynamic_pointer_cast<fw::gtk::GtkWebWindow>(window_);
        ASSERT_TRUE(pump_until([&] { return ticks() > 0; })) << "the page's timer never ran";
    }
    void TearDown() override {
        if (window_) (void)window_->destroy();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
    }

    long ticks() {
        const char* title = webkit_web_view_get_title(gtk_->web_view());
        return title ? std::strtol(title, nullptr, 10) : 0;
    }
    // The page's timer turns again after this point.
    bool page_keeps_running() {
        long now = ticks();
        return pump_until([&] { return ticks() > now + 2; });
    }
    WebKitCacheModel cache_model() { return webkit_web_context_get_cache_model(gtk_->web_context()); }

    std::unique_ptr<fw::Platform> platform_;
    fw::WindowPtr window_;
    std::shared_ptr<fw::gtk::GtkWebWindow> gtk_;
};

TEST_F(MemoryReleaseTest, AReleaseKeepsThePageRunningAndARestorePutsTheCacheModelBack) {
    webkit_web_context_set_cache_model(gtk_->web_context(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    fw::gtk::EngineMemory memory;
    bool done = false;
    fw::gtk::release_engine_memory(gtk_->web_context(), memory, [&] { done = true; });
    ASSERT_TRUE(pump_until([&] { return done; })) << "the engine never finished the release";
    EXPECT_EQ(cache_model(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    EXPECT_TRUE(page_keeps_running());

    // A second release while one is in force keeps the model from before the first.
    done = false;
    fw::gtk::release_engine_memory(gtk_->web_context(), memory, [&] { done = true; });
    ASSERT_TRUE(pump_until([&] { return done; }));
    fw::gtk::restore_engine_memory(gtk_->web_context(), memory);
    EXPECT_EQ(cache_model(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

    // Restoring with no release in force changes nothing, whatever the model is now.
    webkit_web_context_set_cache_model(gtk_->web_context(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    fw::gtk::restore_engine_memory(gtk_->web_context(), memory);
    EXPECT_EQ(cache_model(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
    EXPECT_TRUE(page_keeps_running());
}

TEST_F(MemoryReleaseTest, TheWindowReleasesAfterItsDelayHiddenAndRestoresWhenShown) {
    const WebKitCacheModel normal = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    webkit_web_context_set_cache_model(gtk_->web_context(), normal);
    // A second attachment with a short delay and interval; the window's own one (half a minute) stays quiet
    // meanwhile. The release repeats every 200 ms while hidden, but is said once per hide.
    fw::gtk::attach_memory_release(gtk_, 200ms, 200ms);
    const std::regex released("\\[webview\\] window main hidden for 0\\.2 s: releasing the engine's memory\n");
    auto released_lines = [&](const std::string& log) {
        return std::distance(std::sregex_iterator(log.begin(), log.end(), released), std::sregex_iterator());
    };

    testing::internal::CaptureStderr();
    // The window started hidden: it counts as hidden from the attachment on.
    bool switched = pump_until([&] { return cache_model() == WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER; });
    bool running = page_keeps_running();
    ASSERT_TRUE(window_->show());
    WebKitCacheModel shown = cache_model();
    // Hidden again, and shown before the delay: nothing is released.
    ASSERT_TRUE(window_->hide());
    ASSERT_TRUE(window_->show());
    pump_until([] { return false; }, 1s);
    WebKitCacheModel shown_briefly_hidden = cache_model();
    // Hidden for longer than the delay again: released a second time.
    ASSERT_TRUE(window_->hide());
    bool switched_again = pump_until([&] { return cache_model() == WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER; });
    std::string log = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(switched) << "a window that started hidden was never released";
    EXPECT_TRUE(running) << "the page stopped after the release";
    EXPECT_EQ(shown, normal) << "showing the window did not restore the cache model";
    EXPECT_EQ(shown_briefly_hidden, normal) << "released before the delay";
    EXPECT_TRUE(switched_again);
    EXPECT_EQ(released_lines(log), 2) << log;
    EXPECT_TRUE(page_keeps_running());
}

}  // namespace
