// The page-to-host channel in the real engine: whatever a page posts on it, the program stays up, each kind of
// rejected message is logged once, and a well-formed call still gets through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "framework/app.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;

constexpr std::string_view kIndex = "<!DOCTYPE html><html><head><title>index</title></head><body>hi</body></html>";

std::shared_ptr<const fw::AppConfig> test_config() {
    auto config = std::make_shared<fw::AppConfig>();
    config->product_name = "Nimbo Test";
    config->identifier = "com.nimbo.reminders.test";
    config->assets = {{"/index.html", "text/html", kIndex}};
    config->permissions.grants = {{"opener:open-url", {"main"}, true}};
    // A scheme nothing handles: the opener is reached and fails, and no program is started.
    config->permissions.url_opener_scope = {"nimbotest:*"};
    return config;
}

// Standard error goes to a file for the test's duration, so the lines the host logs can be read back.
class StderrFile {
public:
    StderrFile() : path_(std::filesystem::temp_directory_path() / ("nimbo-bridge-" + std::to_string(getpid()))) {
        std::fflush(stderr);
        saved_ = dup(2);
        std::FILE* file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), 2);
        std::fclose(file);
    }
    ~StderrFile() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::filesystem::remove(path_);
    }
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
    int saved_ = -1;
};

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

TEST(Bridge, HostileMessagesAreDroppedOncePerKindAndAGoodOneStillArrives) {
    auto config = test_config();
    std::shared_ptr<fw::Platform> platform = fw::make_platform(*config);
    fw::App app(config, platform);
    fw::FacilityRequest facilities;
    facilities.url_opener = true;
    facilities.intercept_links = true;
    ASSERT_TRUE(platform->init(app, facilities));

    fw::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.visible = false;
    int finished = 0;
    options.handlers.on_page_load = [&](fw::Window&, const std::string&, fw::PageLoadKind kind) {
        finished += kind == fw::PageLoadKind::finished;
    };
    auto window = platform->create_window(options);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(pump_until([&] { return finished == 1; }));

    StderrFile log;
    // Wrong types, wrong shapes, a huge text, non-strings, and thousands in a row; then one good call.
    ASSERT_TRUE((*window)->eval(R"JS((function () {
      var post = function (m) { window.webkit.messageHandlers.nimboHost.postMessage(m); };
      post('{"op":1}');
      post('{"op":"opener:open-url","url":1}');
      post('{"op":"opener:open-url","url":{"toString":1}}');
      post('{"op":"opener:open-url"}');
      post('{"op":"window:hide","url":"nimbotest:x"}');
      post('not json');
      post('[1,2,3]');
      post(42);
      post({ op: "opener:open-url", url: "nimbotest:object" });
      post('{"op":"opener:open-url","url":"' + 'x'.repeat(4 * 1024 * 1024) + '"}');
      post('{"op":"opener:open-url","url":"file:///etc/passwd"}');
      for (var i = 0; i < 3000; ++i) post('{"op":' + i + '}');
      post('{"op":"opener:open-url","url":"nimbotest:good"}');
    })();)JS"));

    std::string text;
    ASSERT_TRUE(pump_until([&] {
        text = log.text();
        return text.find("[opener] open url:") != std::string::npos;
    })) << text;
    EXPECT_EQ(count_of(text, "[opener] open url:"), 1u) << text;
    EXPECT_EQ(count_of(text, "[bridge] dropped a page message (field of the wrong type)"), 1u) << text;
    for (const char* kind : {"(unexpected shape)", "(unknown operation)", "(not JSON)", "(not a JSON object)",
                             "(not a string)", "(message too large)", "(URL outside the scope)"})
        EXPECT_EQ(count_of(text, kind), 1u) << kind << "\n" << text;
    EXPECT_LE(count_of(text, "[bridge]"), 8u) << text;
    EXPECT_TRUE((*window)->destroy());
    pump_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
}

// The host's own script world: its scripts post on `window.__nimboHost`, a channel that page scripts, in the top
// frame or in a frame, cannot even see. This is what lets the host trust a press reported from there.
TEST(Bridge, OnlyHostWorldScriptsReachTheHostWorldChannel) {
    auto config = std::make_shared<fw::AppConfig>(*test_config());
    config->assets = {{"/index.html", "text/html",
                       "<!DOCTYPE html><title>index</title><iframe src='app://localhost/frame.html'></iframe>"},
                      {"/frame.html", "text/html", "<!DOCTYPE html><title>frame</title>"}};
    std::shared_ptr<fw::Platform> platform = fw::make_platform(*config);
    fw::App app(config, platform);
    ASSERT_TRUE(platform->init(app, {}));

    std::vector<std::string> received;
    fw::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.visible = false;
    // Page scripts in every frame try the channel under its own name and the engine's; the host-world script
    // posts once per frame it runs in.
    const std::string attempt =
        "(function(){var h=window.webkit&&window.webkit.messageHandlers;"
        "try{h.nimboHostWorld.postMessage('from-page')}catch(e){}"
        "try{window.__nimboHost.post('from-page')}catch(e){}})();";
    options.init_scripts = {{attempt, true, false},
                            {"window.__nimboHost.post("
                             "'host:' + (window === window.top ? 'top' : 'frame') + ':' + typeof window.__pageOnly);",
                             true, true},
                            {"window.__pageOnly = 1;", true, false}};
    options.handlers.on_host_script_message = [&](const std::string& message) { received.push_back(message); };
    int finished = 0;
    options.handlers.on_page_load = [&](fw::Window&, const std::string&, fw::PageLoadKind kind) {
        finished += kind == fw::PageLoadKind::finished;
    };
    auto window = platform->create_window(options);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(pump_until([&] { return finished == 1 && received.size() >= 2; }));
    // A page's own `__nimboHost` is the page's: it posts nowhere the host hears.
    ASSERT_TRUE(
        (*window)->eval("window.__nimboHost = { post: function () {} }; window.__nimboHost.post('eval');"
                        "window.webkit.messageHandlers.nimboHostWorld.postMessage('eval');"));
    pump_until([&] { return received.size() > 2; }, std::chrono::seconds(2));
    std::sort(received.begin(), received.end());
    // The world's own variables are its own: the page's `__pageOnly` is not visible there.
    EXPECT_EQ(received, (std::vector<std::string>{"host:frame:undefined", "host:top:undefined"}));
    EXPECT_TRUE((*window)->destroy());
    pump_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
}

// What a host-world script posts goes through the same checks under both engines: a short string arrives as it
// was posted, a longer one or anything but a string is dropped with one line.
TEST(Bridge, TheHostWorldChannelDeliversShortStringsOnly) {
    auto config = test_config();
    std::shared_ptr<fw::Platform> platform = fw::make_platform(*config);
    fw::App app(config, platform);
    ASSERT_TRUE(platform->init(app, {}));

    std::vector<std::string> received;
    fw::WindowOptions options;
    options.label = "main";
    options.url = "index.html";
    options.visible = false;
    options.init_scripts = {{R"JS(window.addEventListener('DOMContentLoaded', function () {
      var post = window.__nimboHost.post;
      post('x'.repeat(1025));
      post(42);
      post({ text: 'object' });
      post('x'.repeat(1024));
      post('chrome-press:close');
    });)JS",
                             false, true}};
    options.handlers.on_host_script_message = [&](const std::string& message) { received.push_back(message); };
    StderrFile log;
    auto window = platform->create_window(options);
    ASSERT_TRUE(window) << window.error();
    ASSERT_TRUE(pump_until([&] { return received.size() >= 2; }));
    EXPECT_EQ(received, (std::vector<std::string>{std::string(1024, 'x'), "chrome-press:close"}));
    EXPECT_EQ(count_of(log.text(), "[bridge] dropped a page message (host world: not a short string)"), 1u)
        << log.text();
    EXPECT_TRUE((*window)->destroy());
    pump_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(2));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
