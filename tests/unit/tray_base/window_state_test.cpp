// Show, hide, close to tray, focus, always on top, opacity and the start-up rules against the fake platform.
#include "tray_base/window_state.h"

#include <gtest/gtest.h>

#include "tests/unit/tray_base/tray_test_support.h"

namespace {

using tray_test::TrayFixture;
using Calls = std::vector<std::string>;

// Adds nothing to the fixture, but gives these tests a suite of their own. The suites that need a
// different on_sleep derive separately, because googletest wants one fixture class per suite.
class WindowStateTest : public TrayFixture {};

// A window that is not topmost is made topmost just around set_focus and then dropped back, while
// one that is already topmost keeps its state and gets no set_always_on_top call. Opacity comes
// last as a 0 to 255 step: 0.5 * 255 = 127.5, rounded to 128.
TEST_F(WindowStateTest, ShowProcedureRaisesFocusesAndRestoresTopmostState) {
    struct Case {
        bool always_on_top;
        double opacity;
        Calls calls;
    };
    const Case cases[] = {
        {false,
         1.0,
         {"unminimize", "show", "bring_to_front", "set_always_on_top:true", "set_focus", "set_always_on_top:false",
          "set_always_on_top:false", "set_native_opacity:255"}},
        {true, 0.5, {"unminimize", "show", "bring_to_front", "set_focus", "set_native_opacity:128"}},
    };
    for (const auto& c : cases) {
        auto [app, platform] = fw::fake::make_test_app();
        tray::PersistedSettings settings;
        settings.always_on_top = c.always_on_top;
        settings.opacity = c.opacity;
        auto state = std::make_shared<tray::TrayBaseState>();
        state->main_window_label = "main";
        state->settings = settings;
        app.manage(state);
        auto window = std::make_shared<fw::fake::FakeWindow>(tray_test::window_options("main"));
        window->always_on_top = c.always_on_top;
        window->minimized = true;
        platform->add_window(window);
        // This flag is global and outlives each row's app, so without the reset the second row
        // could pass on the value left by the first.
        tray::main_window_shown = false;

        tray::show_main_window(app);
        EXPECT_TRUE(window->calls.empty()) << "the show runs on the UI thread";
        // Runs the posted show on this thread. Before this call the window must be untouched,
        // after it the whole sequence has happened.
        platform->drain();

        EXPECT_EQ(window->calls, c.calls);
        EXPECT_TRUE(window->visible);
        EXPECT_FALSE(window->minimized);
        EXPECT_EQ(window->always_on_top, c.always_on_top);
        EXPECT_TRUE(tray::main_window_visible && tray::main_window_shown);
    }
}

// No state is installed, so there is no label to match and no opacity to apply: the window is
// found as the first one, and the call list ends without set_native_opacity.
TEST_F(WindowStateTest, ShowWithoutStateSkipsOpacityAndIgnoresErrors) {
    auto window = add_window("only");
    // Calls are still recorded when they fail, so the full list below shows that an error in one
    // step does not stop the later ones.
    window->fail_all("gone");
    platform->accept_posts = false;  // event loop gone: runs on the calling thread
    tray::show_main_window(app);
    EXPECT_EQ(window->calls, (Calls{"unminimize", "show", "bring_to_front", "set_always_on_top:true", "set_focus",
                                    "set_always_on_top:false", "set_always_on_top:false"}));
    EXPECT_TRUE(tray::main_window_shown);
}

// Six lookups have five pauses of 10 ms between them, with no pause after the last. With no window
// found, both flags must stay false, since other code reads them as proof of a show.
TEST_F(WindowStateTest, ShowRetriesSixTimesThenGivesUpWithoutFlags) {
    install_state();
    tray::show_main_window(app);
    platform->drain();
    EXPECT_EQ(sleeps, (std::vector<long>{10, 10, 10, 10, 10}));
    EXPECT_FALSE(tray::main_window_visible || tray::main_window_shown);
}

class LateWindowTest : public TrayFixture {
protected:
    // The base call goes first because it records the pause that the size check counts. The window
    // appears during the second pause, so the third lookup finds it and no further pause follows.
    void on_sleep(std::chrono::milliseconds d) override {
        TrayFixture::on_sleep(d);
        if (sleeps.size() == 2) late = add_window();
    }
    // Null until the second pause, which is why the test asserts it before looking inside.
    std::shared_ptr<fw::fake::FakeWindow> late;
};

TEST_F(LateWindowTest, ShowFindsAWindowThatAppearsDuringRetries) {
    install_state();
    tray::show_main_window(app);
    platform->drain();
    EXPECT_EQ(sleeps.size(), 2u);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->visible);
    EXPECT_TRUE(tray::main_window_shown);
}

// "shell" is added after "other" and still wins, so the label beats the order of creation. The
// first window is only the fallback when no label matches.
TEST_F(WindowStateTest, FindMainWindowByLabelThenFirstWindow) {
    tray::TrayBaseConfig config;
    config.main_window_label = "shell";
    install_state(config);
    EXPECT_EQ(tray::find_main_window(app), nullptr);
    auto other = add_window("other");
    EXPECT_EQ(tray::find_main_window(app), other);
    auto shell = add_window("shell");
    EXPECT_EQ(tray::find_main_window(app), shell);
}

// The flag is still true after the call and false after the drain, so it is cleared by the posted
// task together with the hide, not early by the caller.
TEST_F(WindowStateTest, HideOnUiThreadClearsVisibleFlag) {
    install_state();
    auto window = add_window();
    tray::main_window_visible = true;
    tray::hide_main_window(app);
    EXPECT_TRUE(tray::main_window_visible);
    platform->drain();
    EXPECT_EQ(window->calls, Calls{"hide"});
    EXPECT_FALSE(tray::main_window_visible);
}

// Closing the main window is prevented and turned into a hide. Another window closes normally and
// must not hide the main one, and once the quitting flag is set the main window may close too, or
// the app could not exit.
TEST_F(WindowStateTest, CloseRequestsHideOnlyTheMainWindowUnlessQuitting) {
    auto& state = install_state();
    (void)state;
    auto main = add_window("main");
    auto other = add_window("other");
    struct Case {
        std::shared_ptr<fw::fake::FakeWindow> window;
        bool quitting;
        bool prevented;
    };
    const Case cases[] = {{main, false, true}, {other, false, false}, {main, true, false}};
    for (const auto& c : cases) {
        app.state<tray::QuittingFlag>().value = c.quitting;
        main->calls.clear();
        bool prevented = false;
        // The lambda stands for the platform's way to cancel the close; the handler has to call it
        // for the window to survive.
        fw::WindowEvent event{fw::WindowEventKind::close_requested, false, [&] { prevented = true; }};
        tray::handle_window_event(app, *c.window, event);
        platform->drain();
        EXPECT_EQ(prevented, c.prevented);
        EXPECT_EQ(main->calls, c.prevented ? Calls{"hide"} : Calls{});
    }
}

// The last event carries true but is of another kind, and the flag stays false: the handler must
// check the kind and the window before it uses the focus value.
TEST_F(WindowStateTest, FocusChangesOfTheMainWindowSetVisibleFlag) {
    install_state();
    auto main = add_window("main");
    auto other = add_window("other");
    tray::handle_window_event(app, *main, {fw::WindowEventKind::focused, true, {}});
    EXPECT_TRUE(tray::main_window_visible);
    tray::handle_window_event(app, *other, {fw::WindowEventKind::focused, false, {}});
    EXPECT_TRUE(tray::main_window_visible);
    tray::handle_window_event(app, *main, {fw::WindowEventKind::focused, false, {}});
    EXPECT_FALSE(tray::main_window_visible);
    tray::handle_window_event(app, *main, {fw::WindowEventKind::other, true, {}});
    EXPECT_FALSE(tray::main_window_visible);
}

// The value is limited to 0..1 and then scaled: 7.0 gives 255, -1.0 gives 0, and 0.35 * 255 =
// 89.25 gives 89. When the native call succeeds the page style is emptied, so that an earlier
// fallback does not dim the window twice; when it fails the page style carries the opacity
// instead.
TEST_F(WindowStateTest, OpacityNativeStepOrPageStyleFallback) {
    install_state();
    auto window = add_window();
    struct Case {
        double value;
        bool native_fails;
        std::string native_call;
        std::string script;
    };
    const Case cases[] = {
        {1.0, false, "set_native_opacity:255", "document.documentElement.style.opacity = '';"},
        {0.5, false, "set_native_opacity:128", "document.documentElement.style.opacity = '';"},
        {0.35, false, "set_native_opacity:89", "document.documentElement.style.opacity = '';"},
        {7.0, false, "set_native_opacity:255", "document.documentElement.style.opacity = '';"},
        {-1.0, false, "set_native_opacity:0", "document.documentElement.style.opacity = '';"},
        {0.5, true, "set_native_opacity:128", "document.documentElement.style.opacity = '0.5';"},
        {1.0, true, "set_native_opacity:255", "document.documentElement.style.opacity = '1';"},
        {0.35, true, "set_native_opacity:89", "document.documentElement.style.opacity = '0.35';"},
    };
    for (const auto& c : cases) {
        window->calls.clear();
        window->scripts.clear();
        // Failures stay set on the fake until removed, so each row starts by clearing them.
        window->failing_ops.clear();
        if (c.native_fails) window->fail_op("set_native_opacity", "no native window");
        tray::apply_opacity(app, c.value);
        EXPECT_EQ(window->calls, (Calls{c.native_call, "eval"})) << c.value;
        EXPECT_EQ(window->scripts, Calls{c.script}) << c.value;
    }
}

// The first two calls find no window and are dropped, not saved up: the window added afterwards
// records only the third call.
TEST_F(WindowStateTest, AlwaysOnTopAndOpacityWithoutWindowDoNothing) {
    install_state();
    tray::apply_always_on_top(app, true);
    tray::apply_opacity(app, 0.5);
    auto window = add_window();
    tray::apply_always_on_top(app, true);
    EXPECT_EQ(window->calls, Calls{"set_always_on_top:true"});
}

TEST_F(WindowStateTest, StartMinimisedArgumentMustMatchExactly) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"prog", "--start-minimised"}, true},    {{"prog"}, false},
        {{"prog", "--start-minimized"}, false},   {{"prog", "--START-MINIMISED"}, false},
        {{"prog", "--start-minimised=1"}, false}, {{"prog", "x--start-minimised"}, false},
    };
    for (const auto& [args, expected] : cases) {
        platform->process_args = args;
        EXPECT_EQ(tray::has_start_minimised_argument(app), expected) << testing::PrintToString(args);
    }
}

struct StartCase {
    const char* name;
    bool argument, setting, show_on_start;
    bool shown;  // after apply_window_settings and every page load
};

// Uses plain TEST because each row needs a fresh app, so the row itself has to reset the global
// flags and hooks that a fixture would otherwise look after.
TEST(StartUpRules, ArgumentOrSettingKeepsTheWindowHiddenThroughPageLoads) {
    const StartCase cases[] = {
        {"neither", false, false, true, true},
        {"argument", true, false, true, false},
        {"setting", false, true, true, false},
        {"both", true, true, true, false},
        {"host asks for no start show", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start-up part runs once per process, so a flag left over from the previous row would
        // make apply_window_settings skip it.
        tray::main_window_visible = tray::main_window_shown = tray::startup_applied = false;
        std::vector<std::string> started;
        // The thread hook notes the request and reports success without running the function, so
        // no background watchdog can show the window behind the test's back.
        tray::runtime::set_hooks({.sleep = [](auto) {},
                                  .wait = {},
                                  .start_thread =
                                      [&](const std::string&, std::function<void()>) {
                                          started.push_back("watchdog");
                                          return true;
                                      }});
        auto [app, platform] = fw::fake::make_test_app();
        if (c.argument) platform->process_args.push_back("--start-minimised");
        auto state = std::make_shared<tray::TrayBaseState>();
        state->main_window_label = "main";
        state->settings.start_minimised = c.setting;
        state->settings.always_on_top = true;
        state->settings.opacity = 0.5;
        state->show_window_on_start = c.show_on_start;
        app.manage(state);
        auto window = std::make_shared<fw::fake::FakeWindow>(tray_test::window_options("main"));
        platform->add_window(window);

        tray::apply_window_settings(app);
        platform->drain();
        // Topmost and opacity are applied to a window that starts hidden as well, so it looks
        // right when it is shown later. Only the show and the watchdog depend on the start-up
        // rules.
        EXPECT_TRUE(window->always_on_top);
        EXPECT_EQ(window->native_alpha, 128);
        EXPECT_EQ(window->visible, c.shown);
        EXPECT_EQ(started.size(), c.shown ? 1u : 0u);

        // Page loads: the first finished load of a hidden-start window does not show it, and once shown a
        // window the user hid stays hidden.
        if (c.shown) {
            (void)window->hide();
        }
        for (auto kind : {fw::PageLoadKind::started, fw::PageLoadKind::finished, fw::PageLoadKind::finished}) {
            tray::handle_page_load(app, *window, "https://www.nimbo.com/reminders", kind);
            platform->drain();
        }
        EXPECT_FALSE(window->visible);

        // Only the first call does the start-up part.
        tray::apply_window_settings(app);
        platform->drain();
        EXPECT_FALSE(window->visible);
        // The hooks hold a reference to this row's `started`, so they must be removed before it
        // goes out of scope.
        tray::runtime::set_hooks({});
    }
}

// Neither a finished load in another window nor a started load in the main one is enough; only the
// main window's finished load shows it.
TEST_F(WindowStateTest, PageLoadShowsAWindowNothingHasShownYet) {
    install_state();
    auto main = add_window("main");
    auto other = add_window("popup");
    tray::handle_page_load(app, *other, "about:blank", fw::PageLoadKind::finished);
    tray::handle_page_load(app, *main, "about:blank", fw::PageLoadKind::started);
    platform->drain();
    EXPECT_FALSE(main->visible);
    tray::handle_page_load(app, *main, "about:blank", fw::PageLoadKind::finished);
    platform->drain();
    EXPECT_TRUE(main->visible);
}

// The watchdog is run on the test's thread; each of its sleeps lets "the UI thread" turn.
class WatchdogTest : public TrayFixture {
protected:
    // The 100 ms limit separates the watchdog's own waits (150, 400, 1200) from the 10 ms pauses
    // of a show. Those pauses happen inside a task that drain is already running, so draining
    // there would re-enter it. before_turn goes first, so that the posted show sees what it
    // changed.
    void on_sleep(std::chrono::milliseconds d) override {
        TrayFixture::on_sleep(d);
        if (d.count() >= 100) {
            if (before_turn) before_turn(d.count());
            platform->drain();
        }
    }
    std::vector<long> long_sleeps() const {
        std::vector<long> result;
        for (long s : sleeps)
            if (s >= 100) result.push_back(s);
        return result;
    }
    std::function<void(long)> before_turn;
};

// The show posted here runs during the 150 ms wait. The watchdog then finds the window shown and
// ends without posting another, hence the empty queue.
TEST_F(WatchdogTest, StopsAtOnceWhenTheWindowWasShown) {
    install_state();
    auto window = add_window();
    tray::show_main_window(app);  // the show posted by apply_window_settings
    tray::startup_show_watchdog(app);
    EXPECT_EQ(long_sleeps(), std::vector<long>{150});
    EXPECT_EQ(platform->drain(), 0);
    EXPECT_TRUE(window->visible);
}

// After 150 ms the watchdog posts a show. The window is added during the 400 ms wait, just before
// that show runs, so the next check succeeds and the 1200 ms wait never comes.
TEST_F(WatchdogTest, RetriesUntilTheWindowExists) {
    install_state();
    std::shared_ptr<fw::fake::FakeWindow> window;
    before_turn = [&](long slept) {
        if (slept == 400) window = add_window();
    };
    tray::startup_show_watchdog(app);
    EXPECT_EQ(long_sleeps(), (std::vector<long>{150, 400}));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->visible);
}

TEST_F(WatchdogTest, GivesUpAfterThreeShowsWithoutWindow) {
    install_state();
    tray::startup_show_watchdog(app);
    // The third show is posted after the last wait, so it needs this extra drain to run and add
    // its five pauses.
    platform->drain();
    EXPECT_EQ(long_sleeps(), (std::vector<long>{150, 400, 1200}));
    EXPECT_EQ(sleeps.size(), 3u + 3u * 5u);  // each show tried six times, 10 ms apart
    EXPECT_FALSE(tray::main_window_shown);
}

TEST_F(WatchdogTest, MinimisedStartStopsIt) {
    {
        tray::PersistedSettings settings;
        settings.start_minimised = true;
        install_state({}, settings);
        add_window();
        tray::startup_show_watchdog(app);
        EXPECT_EQ(long_sleeps(), std::vector<long>{150});
        EXPECT_FALSE(platform->fake_window("main")->visible);
    }
    {
        // This app has no tray state at all, so the argument alone must stop the watchdog.
        // on_sleep drains the fixture's platform, not this one, so a show posted here would still
        // be in the queue and be counted below.
        auto [app2, platform2] = fw::fake::make_test_app();
        platform2->process_args.push_back("--start-minimised");
        sleeps.clear();
        tray::startup_show_watchdog(app2);
        EXPECT_EQ(sleeps, std::vector<long>{150});
        EXPECT_EQ(platform2->drain(), 0);
    }
}

// The show posted after 150 ms still runs during the 400 ms wait and finds no window. The setting
// is read again after each wait, so the watchdog then stops: no 1200 ms wait and nothing left in
// the queue.
TEST_F(WatchdogTest, SettingTurnedOnMeanwhileStopsFurtherShows) {
    auto& state = install_state();
    before_turn = [&](long slept) {
        if (slept == 400) {
            // Held only inside this block, so the lock is free again before the drain runs the
            // posted show.
            std::lock_guard guard(state.settings_lock);
            state.settings.start_minimised = true;
        }
    };
    tray::startup_show_watchdog(app);
    EXPECT_EQ(long_sleeps(), (std::vector<long>{150, 400}));
    EXPECT_EQ(platform->drain(), 0);
}

}  // namespace
