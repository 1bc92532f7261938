/*
 * Checks how the main window is set up on a fake platform: the window's options, scripts and
 * handlers, its painting, the settings file, the tray and the cookie restore. The failure tests
 * show the order: settings are read first, then come the window, the tray and the restore, and a
 * refused step stops those after it. Most tests use the fixture, whose set_up() runs the real
 * set-up with threads, waits and the restore replaced by recorders. Anything the set-up reads,
 * such as stored settings or a refusal to provoke, has to be in place before that call.
 */
#include "service_base/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/system/file_ops.h"
#include "service_base/chrome_presses.h"
#include "service_base/page_scripts.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_system.h"
#include "tray_base/runtime.h"
#include "tray_base/state.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"

namespace fs = std::filesystem;

namespace {

// The title and address here are what the tests expect to find again in the window, the tray, the
// notices and the restore's start URL.
const svc::AppSpec kSpec{"Nimbo Reminders", "https://www.nimbo.com/reminders"};
// White in the form the fake window uses when it records a colour call, so it can be appended to a
// call's name or searched for at its end.
const std::string kWhite = "255,255,255,255";

// Binary mode leaves line endings untouched, so comparisons are exact to the byte. A file that
// cannot be opened reads as empty text.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fw::AppConfig test_config() {
    fw::AppConfig config;
    // Also names the data folder: the fixture expects settings, cookies and the web view's profile
    // under the data root in a folder of this name.
    config.identifier = "com.nimbo.reminders";
    config.product_name = "Nimbo Reminders";
    config.default_window_icon = fw::Icon{1, 1, {0, 0, 0, 255}};
    return config;
}

// What the restore was asked to start with; the fixture keeps one entry for each request.
struct RestoreCall {
    fw::WindowPtr window;
    std::string start_url;
};

// The set-up on the fake platform, with the threads it would start recorded instead of run.
class MainWindowSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("main-window-" + std::to_string(fw::files::process_id()));
        fs::remove_all(root);
        fs::create_directories(root);
        // Keeps the stored files inside the test's own folder; it has to be set before set_up()
        // runs.
        test.platform->data_root = root;
        data = root / "com.nimbo.reminders";
        // The hooks hold for the whole process. The first returns at once, so waits cost no time,
        // and the last notes the thread's name and answers true without running its body.
        tray::runtime::set_hooks({
            [](std::chrono::milliseconds) {},
            {},
            [this](const std::string& name, std::function<void()>) {
                started_threads.push_back(name);
                return true;
            },
        });
        // Tasks are kept and not run, so no background work changes the window while a test reads
        // it.
        services.background.spawn = [this](std::function<void()> task) { spawned.push_back(std::move(task)); };
        services.background.sleep = [](std::chrono::milliseconds) {};
        // Only records the request, so any navigation seen in a test comes from something other
        // than the restore.
        services.start_cookie_restore = [this](const fw::App&, fw::WindowPtr window, std::string start_url) {
            restores.push_back({std::move(window), std::move(start_url)});
        };
    }
    void TearDown() override {
        // The thread hook captures this fixture, so it must be gone before the fixture is
        // destroyed; a later call through it would use a dead object.
        tray::runtime::set_hooks({});
        fs::remove_all(root);
    }

    // Hands back the result as it is, so the failure tests can read its error text.
    fw::Result<> set_up() { return svc::set_up_main_window(kSpec, test.app, services); }
    std::shared_ptr<fw::fake::FakeWindow> main() { return test.platform->fake_window("main"); }
    void write_settings(const std::string& text) {
        // Tests call this before the set-up, when the data folder does not exist yet.
        fs::create_directories(data);
        std::ofstream(data / "settings.json", std::ios::binary) << text;
    }

    fw::fake::TestApp test = fw::fake::make_test_app(test_config());
    fs::path root, data;
    svc::SetUpServices services;
    std::vector<std::function<void()>> spawned;
    std::vector<RestoreCall> restores;
    std::vector<std::string> started_threads;
};

TEST_F(MainWindowSetUp, CreatesTheHiddenFramelessWindowOnTheLoadingPage) {
    ASSERT_TRUE(set_up());
    auto window = main();
    ASSERT_TRUE(window);
    const auto& options = window->options;
    EXPECT_EQ(options.url, "index.html");
    EXPECT_EQ(options.title, "Nimbo Reminders");
    EXPECT_EQ(options.width, 1280);
    EXPECT_EQ(options.height, 800);
    EXPECT_TRUE(options.resizable);
    EXPECT_FALSE(options.visible);
    EXPECT_FALSE(options.decorations);
    EXPECT_TRUE(options.shadow);
    EXPECT_EQ(options.user_agent,
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
              "Version/26.0 Safari/605.1.15");
    EXPECT_EQ(options.data_directory, data / "webview");

    // The checks below index into the list, so a wrong count has to stop the test here.
    ASSERT_EQ(options.init_scripts.size(), 3u);
    const auto& scripts = svc::page_scripts();
    EXPECT_EQ(scripts[0].name, "font_fix");
    EXPECT_EQ(scripts[1].name, "toolbar_hide");
    EXPECT_EQ(scripts[2].name, "window_chrome");
    // Compares each source with the script at the same position, so the order is checked as well
    // as the text.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(options.init_scripts[i].source, scripts[i].source) << i;
        EXPECT_FALSE(options.init_scripts[i].source.empty()) << i;
    }
    // The first two scripts go into every frame of a page, the window bar's script only into the
    // top one.
    EXPECT_TRUE(options.init_scripts[0].all_frames);
    EXPECT_TRUE(options.init_scripts[1].all_frames);
    EXPECT_FALSE(options.init_scripts[2].all_frames);
    EXPECT_FALSE(options.init_scripts[0].host_world);
    EXPECT_FALSE(options.init_scripts[1].host_world);
    EXPECT_TRUE(options.init_scripts[2].host_world)
        << "the bar is drawn, and its presses told apart, from a world the pages cannot reach";

    EXPECT_TRUE(options.handlers.on_page_load);
    EXPECT_TRUE(options.handlers.on_navigation);
    EXPECT_TRUE(options.handlers.on_new_window);
    EXPECT_TRUE(options.handlers.on_download);
    EXPECT_TRUE(options.handlers.on_download_finished);

    EXPECT_TRUE(window->navigations_snapshot().empty()) << "nothing of the service before the restore";
}

TEST_F(MainWindowSetUp, WebviewFolderIsPrivate) {
    ASSERT_TRUE(set_up());
    ASSERT_TRUE(fs::is_directory(data / "webview"));
    // 0700 gives the owner alone access to the folder that holds the web view's profile.
    EXPECT_OWNER_ONLY(data / "webview", 0700u);
}

TEST_F(MainWindowSetUp, WithoutADataFolderTheProfileGoesUnderTheWorkingFolder) {
    test.platform->data_root.reset();
    auto saved = fs::current_path();
    fs::current_path(root);
    auto done = set_up();
    // Put back before the first check, because a failed ASSERT returns at once and would leave the
    // whole process in a folder that TearDown removes.
    fs::current_path(saved);
    ASSERT_TRUE(done) << done.error();
    // The path stays relative as handed to the window; the folder appears under `root` because
    // that was the working folder during the set-up.
    EXPECT_EQ(main()->options.data_directory, fs::path(".") / "webview");
    EXPECT_TRUE(fs::is_directory(root / "webview"));
}

TEST_F(MainWindowSetUp, StyleFirstThenSettingsThenStyleAgain) {
    ASSERT_TRUE(set_up());
    auto calls = main()->calls_snapshot();
    // Four opening and two closing calls: with fewer than six the ranges taken below would overlap
    // or run past the ends.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"set_decorations:false", "set_shadow:true", "set_background_color:" + kWhite,
                                        "set_webview_background_color:" + kWhite}));
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"set_decorations:false", "set_shadow:true"}));
    // The window settings and the opacity pin come between the two.
    auto opaque = std::find(calls.begin() + 4, calls.end() - 2, "set_native_opacity:255");
    EXPECT_NE(opaque, calls.end() - 2);
    EXPECT_EQ(main()->native_alpha, std::uint8_t{255});
}

struct DarkDesktop final : fw::Appearance {
    bool prefers_dark() override { return true; }
};

TEST_F(MainWindowSetUp, ADarkDesktopPaintsTheWindowDarkFromTheStart) {
    // Registered before the set-up, because the colours checked below are the third and fourth
    // calls made on the window.
    test.app.manage<fw::Appearance>(std::make_shared<DarkDesktop>());
    ASSERT_TRUE(set_up());
    const std::string dark = "28,28,30,255";
    auto calls = main()->calls_snapshot();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[2], "set_background_color:" + dark);
    EXPECT_EQ(calls[3], "set_webview_background_color:" + dark);
    // Each colour call ends in its colour, so matching the ending covers both the window and the
    // web view, at any point of the set-up and not only in the opening calls.
    EXPECT_EQ(std::ranges::count_if(calls, [&](const std::string& c) { return c.ends_with(kWhite); }), 0)
        << "no white anywhere";
}

TEST_F(MainWindowSetUp, OnlyTheServiceMayNotifyAndAClickShowsTheHiddenWindow) {
    ASSERT_TRUE(set_up());
    auto window = main();
    const auto& options = window->options;
    EXPECT_EQ(options.notification_origins,
              (std::vector<std::string>{"https://www.nimbo.com", "https://www.nimbo.com.cn"}));
    EXPECT_EQ(options.offline_page, "offline.html");

    ASSERT_TRUE(options.handlers.on_notification_clicked);
    // Hides the window through the tray's own procedure first, so that the click has something to
    // undo.
    tray::run_hide_procedure(test.app);
    ASSERT_FALSE(window->visible);
    options.handlers.on_notification_clicked();
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    // The tray's own visibility flag has to follow the window, or the two would disagree about
    // whether it is shown.
    EXPECT_TRUE(tray::main_window_visible);
}

TEST(MainWindowStyle, WebviewColourOnlyAfterTheWindowColourAndErrorsIgnored) {
    fw::WindowOptions options;
    options.label = "main";
    fw::fake::FakeWindow failing_colour(options);
    // The refused call is still recorded, but the web view's colour call that would follow it is
    // absent: it is made only when the window's colour was accepted.
    failing_colour.fail_op("set_background_color", "no visual");
    svc::apply_main_window_style(failing_colour);
    EXPECT_EQ(failing_colour.calls_snapshot(),
              (std::vector<std::string>{"set_decorations:false", "set_shadow:true", "set_background_color:" + kWhite}));

    fw::fake::FakeWindow failing_frame(options);
    // Neither refusal ends the styling: the colours still arrive, as the web view's background
    // being set shows.
    failing_frame.fail_op("set_decorations", "no frame control");
    failing_frame.fail_op("set_shadow", "no shadow");
    svc::apply_main_window_style(failing_frame);
    EXPECT_EQ(failing_frame.webview_background.has_value(), true);
}

TEST_F(MainWindowSetUp, TrayCarriesTheTitleAndTheTwoExtraItemsOnly) {
    ASSERT_TRUE(set_up());
    auto tray_icon = test.platform->fake_tray(tray::kTrayId);
    ASSERT_TRUE(tray_icon);
    EXPECT_EQ(tray_icon->options.tooltip, "Nimbo Reminders");
    std::vector<std::string> ids;
    for (const auto& item : tray_icon->menu) ids.push_back(item.id);
    auto has = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_FALSE(has("hide"));
    EXPECT_FALSE(has("always-on-top"));
    // The rest of what the tray was given is read from the managed state, since the extra items
    // and the start options are kept there.
    auto state = test.app.try_state<tray::TrayBaseState>();
    ASSERT_TRUE(state);
    // Compared as a whole list, so an additional item or a changed order fails too.
    EXPECT_EQ(state->extra_menu_items,
              (std::vector<tray::ExtraMenuItem>{{"refresh", "Refresh"}, {"sign-out", "Sign Out"}}));
    EXPECT_EQ(state->product_title, "Nimbo Reminders");
    EXPECT_EQ(state->main_window_label, "main");
    EXPECT_TRUE(state->show_window_on_start);
    EXPECT_EQ(state->settings_path, data / "settings.json");
}

TEST(MainTrayConfig, Values) {
    auto config = svc::main_tray_config(kSpec);
    EXPECT_EQ(config.product_title, "Nimbo Reminders");
    EXPECT_EQ(config.settings_file_name, "settings.json");
    EXPECT_EQ(config.main_window_label, "main");
    ASSERT_EQ(config.default_settings.size(), 1u);
    // The number's type matters as well as its value: a whole number would be written to the
    // settings file as 1, and the file tests expect 1.0.
    EXPECT_TRUE(config.default_settings.at("opacity").is_number_float());
    EXPECT_EQ(config.default_settings.at("opacity").get<double>(), 1.0);
    EXPECT_FALSE(config.show_hide_item);
    EXPECT_FALSE(config.show_always_on_top_item);
    EXPECT_TRUE(config.show_window_on_start);
}

TEST_F(MainWindowSetUp, FirstStartWritesTheDefaultSettings) {
    ASSERT_TRUE(set_up());
    // The exact text, with two-space indentation and no line break at the end; any change to the
    // format or the key order shows up here.
    EXPECT_EQ(read_file(data / "settings.json"),
              "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");
}

TEST_F(MainWindowSetUp, StoredOpacityIsPinnedToFull) {
    write_settings("{\"opacity\": 0.5, \"alwaysOnTop\": false, \"startMinimised\": false}");
    ASSERT_TRUE(set_up());
    EXPECT_EQ(read_file(data / "settings.json"),
              "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}");
    // The pin has to reach three places: the file, the settings held in memory and the opacity of
    // the native window, where 255 is full.
    EXPECT_EQ(test.app.state<tray::TrayBaseState>().settings.opacity, 1.0);
    EXPECT_EQ(main()->native_alpha, std::uint8_t{255});
}

TEST_F(MainWindowSetUp, FullOpacityOnRecordIsNotRewritten) {
    // Written in a form the program never produces: any save would change the bytes.
    const std::string stored = "{\"opacity\":1.0,\"alwaysOnTop\":false,\"startMinimised\":false}";
    write_settings(stored);
    ASSERT_TRUE(set_up());
    // Equal bytes mean no save took place, even one that would have stored the same values.
    EXPECT_EQ(read_file(data / "settings.json"), stored);
}

TEST_F(MainWindowSetUp, BeforeQuitHookPersistsTheCookies) {
    ASSERT_TRUE(set_up());
    auto& state = test.app.state<tray::TrayBaseState>();
    std::shared_ptr<const tray::BeforeQuitHook> hook;
    {
        std::lock_guard guard(state.before_quit_hook_lock);
        hook = state.before_quit_hook;
    }
    // Checks both the pointer and the function it points to; calling an empty std::function would
    // throw.
    ASSERT_TRUE(hook && *hook);
    fw::Cookie cookie;
    cookie.name = "X-NIMBO-WEB-SESSION-TOKEN";
    cookie.value = "v";
    cookie.domain = ".nimbo.com";
    main()->set_cookie_jar({cookie});
    // Runs the hook on a thread of its own and joins it, so its work is finished before the file
    // is read.
    std::thread([&] { (*hook)(test.app); }).join();
    auto stored = read_file(data / "cookies.json");
    EXPECT_NE(stored.find("X-NIMBO-WEB-SESSION-TOKEN"), std::string::npos) << stored;
}

TEST_F(MainWindowSetUp, RestoreStartsWithTheWindowAndTheStartUrl) {
    ASSERT_TRUE(set_up());
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].window, test.app.window("main"));
    EXPECT_EQ(restores[0].start_url, "https://www.nimbo.com/reminders");
}

TEST_F(MainWindowSetUp, StoredChinaPreferenceChoosesTheStartUrl) {
    // The stored host replaces only the host of the start URL; the path "/reminders" stays. The
    // two settings left out here do not stop the set-up.
    write_settings("{\"opacity\": 1.0, \"nimboHost\": \"www.nimbo.com.cn\"}");
    ASSERT_TRUE(set_up());
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].start_url, "https://www.nimbo.com.cn/reminders");
}

TEST_F(MainWindowSetUp, ListensForTheTrayActions) {
    ASSERT_TRUE(set_up());
    ASSERT_TRUE(test.app.emit("tray:action", "refresh"));
    EXPECT_EQ(main()->navigations_snapshot(), std::vector<std::string>{"https://www.nimbo.com/reminders"});
    // An action with an unknown name is still delivered without an error, but the count below
    // stays at one, so it leads to no navigation.
    ASSERT_TRUE(test.app.emit("tray:action", "something-else"));
    EXPECT_EQ(main()->navigations_snapshot().size(), 1u);
}

TEST_F(MainWindowSetUp, HandlersAreWiredToThePolicy) {
    ASSERT_TRUE(set_up());
    auto& handlers = main()->options.handlers;
    // This address is a command to the window and not a page, so the navigation is refused whether
    // or not the command is carried out.
    EXPECT_FALSE(handlers.on_navigation("https://www.nimbo.com/__nimbo_win_chrome__/minimize"));
    // Runs the work waiting on the platform, so that the check below does not pass merely because
    // a minimise had not been carried out yet.
    test.platform->drain();
    EXPECT_FALSE(main()->minimized) << "no press of the button: a frame may have asked";
    // The press arrives through the host script's channel; the same address asked for right after
    // it now minimises the window once the queue is drained.
    handlers.on_host_script_message("chrome-press:minimize");
    EXPECT_FALSE(handlers.on_navigation("https://www.nimbo.com/__nimbo_win_chrome__/minimize"));
    EXPECT_TRUE(handlers.on_navigation("https://www.nimbo.com/reminders"));
    test.platform->drain();
    EXPECT_TRUE(main()->minimized);

    test.platform->download_dir = root / "Downloads";
    EXPECT_EQ(handlers.on_download("https://www.nimbo.com/export/a.txt", "a.txt"), root / "Downloads" / "a.txt");
    test.app.manage<fw::Notifier>(test.platform->notifier);
    // The handler above already created the folder. The file has to be there before the finish is
    // reported, or the notice would announce a failure.
    std::ofstream(root / "Downloads" / "a.txt") << "saved";
    handlers.on_download_finished({"https://www.nimbo.com/export/a.txt", root / "Downloads" / "a.txt", true});
    ASSERT_EQ(test.platform->notifier->shown.size(), 1u);
    EXPECT_EQ(test.platform->notifier->shown[0].first, "Nimbo Reminders download complete");
}

TEST_F(MainWindowSetUp, FailingWindowIsReturnedAndNothingFollows) {
    // The set-up has to pass the platform's own error text on and stop there, leaving neither a
    // tray nor a restore behind.
    test.platform->fail_create_window = true;
    auto done = set_up();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "window creation refused");
    EXPECT_FALSE(test.platform->fake_tray(tray::kTrayId));
    EXPECT_TRUE(restores.empty());
}

TEST_F(MainWindowSetUp, FailingTrayIsReturnedAndNoRestoreStarts) {
    // The tray comes after the window and before the restore, so a refusal here must keep the
    // restore from starting.
    test.platform->fail_create_tray = true;
    auto done = set_up();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "tray creation refused");
    EXPECT_TRUE(restores.empty());
}

TEST_F(MainWindowSetUp, UnreadableSettingsStopTheSetUpBeforeAnyWindow) {
    // The bytes FF and FE never occur in valid UTF-8, so the file cannot be read as JSON although
    // its brackets and quotes match.
    const std::string invalid = "{\"opacity\": \"\xff\xfe\"}";
    write_settings(invalid);
    auto done = set_up();
    ASSERT_FALSE(done);
    EXPECT_FALSE(done.error().empty());
    EXPECT_TRUE(test.platform->windows().empty());
    // The file the user had stays byte for byte as it was; writing the defaults over it would lose
    // whatever could still be recovered by hand.
    EXPECT_EQ(read_file(data / "settings.json"), invalid);
}

}  // namespace
