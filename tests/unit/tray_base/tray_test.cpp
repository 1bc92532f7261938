// The tray icon, its menu and what every item does; the before-quit hook and the quit sequence.
#include "tray_base/tray.h"

#include <gtest/gtest.h>


#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/settings_file.h"

namespace {

using fw::MenuItem;
using tray_test::eventually;
using tray_test::product_config;
using tray_test::product_tray_config;
using tray_test::thread_name;
using tray_test::TrayTest;
using Kind = fw::MenuItem::Kind;
using namespace std::chrono_literals;

// Runs in two stages. The first reads the facility switches straight off the builder; the second
// builds an application and calls the hooks the install registered, since the switches alone would
// not show that the hooks work.
TEST_F(TrayTest, InstallRegistersFacilitiesSecondInstanceAndPageLoadHook) {
    fw::Builder builder;
    // Registered before the install and failing if it is ever called, so the page_load call
    // further down also proves that the later registration replaces this one instead of running
    // beside it.
    builder.on_page_load([](auto&&...) { FAIL() << "replaced by the tray shell's hook"; });
    tray::install_tray_base(builder);
    const auto& facilities = builder.facilities();
    EXPECT_TRUE(facilities.url_opener && facilities.intercept_links);
    EXPECT_TRUE(facilities.single_instance && facilities.autostart && facilities.updater);
    EXPECT_TRUE(facilities.autostart_args.empty());

    // build_with takes ownership of the platform, so the raw pointer is taken first. It is used
    // until the end of the test and depends on `built` staying in scope.
    auto owned = std::make_unique<fw::fake::FakePlatform>();
    auto* fake = owned.get();
    auto built = builder.build_with(product_config(), std::move(owned));
    ASSERT_TRUE(built);
    EXPECT_THROW(built->run(nullptr), std::logic_error);  // the fake keeps the hooks instead of running
    auto window = std::make_shared<fw::fake::FakeWindow>(tray_test::window_options("main"));
    // window_options creates the window hidden, so a true `visible` below can come only from the
    // second-instance hook.
    fake->add_window(window);

    fake->hooks.second_instance({"nimbo-reminders", "--start-minimised"}, "/");
    fake->drain();
    EXPECT_TRUE(window->visible) << "a second launch shows the window, whatever it was given";

    (void)window->hide();
    // hide() acts on the window directly, after the second launch has already shown it once. A
    // finished page load must then leave it hidden, or a reload would bring back a window the user
    // had put away.
    fake->hooks.page_load(*window, "app://localhost/index.html", fw::PageLoadKind::finished);
    fake->drain();
    EXPECT_FALSE(window->visible) << "the page-load hook does not show a window that was shown before";
}

TEST_F(TrayTest, BuildTrayCreatesIconAndStartsPeriodicChecks) {
    install_state(product_tray_config());
    ASSERT_TRUE(tray::build_tray(app, "Nimbo Reminders"));
    auto icon = platform->fake_tray("main-tray");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->options.tooltip, "Nimbo Reminders");
    EXPECT_FALSE(icon->options.menu_on_left_click);
    EXPECT_EQ(icon->options.icon.rgba, product_config().default_window_icon->rgba);
    // Compared with a menu freshly built from the same state, so a change of entries does not
    // touch this test; the exact entries are pinned by ProductMenuHasTenEntries.
    EXPECT_EQ(icon->menu, *tray::build_tray_menu(app));
    // The fixture's start_thread hook stores the thread body without running it. The request for
    // the periodic checks can therefore be counted here while no update check takes place.
    auto started = take_threads();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].name, "updater");

    // The handlers are attached: a left click shows the window, a menu choice is handled.
    auto window = add_window();
    icon->options.on_icon({fw::TrayIconEventKind::click, fw::MouseButton::left, true});
    icon->options.on_menu("extra:refresh");
    platform->drain();
    EXPECT_TRUE(window->visible);
    // The payload is JSON text, so the quotation marks are part of the expected string.
    EXPECT_EQ(page_events().back(), (std::pair<std::string, std::string>{"tray:action", "\"refresh\""}));
}

TEST_F(TrayTest, BuildTrayTooltipDefaultsAndFailures) {
    install_state(product_tray_config());
    // The refusal comes from the platform after state and icon are in place. Its error text must
    // reach the caller unchanged, and the update thread must not have been requested by then.
    platform->fail_create_tray = true;
    auto refused = tray::build_tray(app, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "tray creation refused");
    EXPECT_TRUE(take_threads().empty()) << "no update checks without a tray";

    // The same application tries again, which shows that a refused attempt leaves nothing behind
    // that blocks a later one.
    platform->fail_create_tray = false;
    ASSERT_TRUE(tray::build_tray(app, std::nullopt));
    EXPECT_EQ(platform->fake_tray("main-tray")->options.tooltip, "Nimbo Reminders");

    // A second application is needed because the icon belongs to the configuration an application
    // is made with. It gets its own TrayBaseState, so the missing icon is the reason for the
    // failure, and no tray may exist afterwards.
    fw::AppConfig no_icon = product_config();
    no_icon.default_window_icon.reset();
    auto [bare, bare_platform] = fw::fake::make_test_app(no_icon);
    bare.manage(std::make_shared<tray::TrayBaseState>());
    auto result = tray::build_tray(bare, "tip");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "default window icon");
    EXPECT_FALSE(bare_platform->fake_tray("main-tray"));
}

TEST_F(TrayTest, ProductMenuHasTenEntries) {
    tray::PersistedSettings settings;
    settings.start_minimised = true;
    install_state(product_tray_config(), settings);
    // The last value of an entry is its tick, here true for "start-minimised" because the settings
    // above say so. The ten entries include three separators; the product configuration drops
    // "hide" and "always-on-top", and its two extra items form a section of their own with
    // "extra:" put before each id.
    const fw::Menu expected{
        {Kind::item, "show", "Show Nimbo Reminders", true, false},
        MenuItem::separator(),
        {Kind::check, "start-minimised", "Start Minimised", true, true},
        MenuItem::separator(),
        {Kind::item, "extra:refresh", "Refresh", true, false},
        {Kind::item, "extra:sign-out", "Sign Out", true, false},
        MenuItem::separator(),
        {Kind::item, "check-updates", "Check for Updates", true, false},
        {Kind::item, "version", "Version 2.0.7", false, false},
        {Kind::item, "quit", "Quit", true, false},
    };
    EXPECT_EQ(*tray::build_tray_menu(app), expected);
}

TEST_F(TrayTest, LibraryDefaultMenuHasNoExtraSection) {
    tray::PersistedSettings settings;
    settings.always_on_top = true;
    install_state({}, settings);
    // Nine entries: without extra items their separator goes too, so two separators never stand
    // side by side. "Show App" takes its title from the default tray configuration, not from the
    // application's product name, which is "Nimbo Reminders" in this fixture.
    const fw::Menu expected{
        {Kind::item, "show", "Show App", true, false},
        {Kind::item, "hide", "Hide App", true, false},
        MenuItem::separator(),
        {Kind::check, "always-on-top", "Always on Top", true, true},
        {Kind::check, "start-minimised", "Start Minimised", true, false},
        MenuItem::separator(),
        {Kind::item, "check-updates", "Check for Updates", true, false},
        {Kind::item, "version", "Version 2.0.7", false, false},
        {Kind::item, "quit", "Quit", true, false},
    };
    EXPECT_EQ(*tray::build_tray_menu(app), expected);
}

TEST_F(TrayTest, OnlyLeftReleaseOrLeftDoubleClickShowsTheWindow) {
    install_state();
    auto window = add_window();
    struct Case {
        fw::TrayIconEvent event;
        bool shows;
    };
    using K = fw::TrayIconEventKind;
    using B = fw::MouseButton;
    // The third value is true for a release and false for a press, so a left click shows the
    // window once, when the button comes up. Enter, move and leave carry the left button here to
    // prove that the kind of event is checked as well as the button.
    const Case cases[] = {
        {{K::click, B::left, true}, true},    {{K::double_click, B::left, true}, true},
        {{K::click, B::left, false}, false},  {{K::click, B::right, true}, false},
        {{K::click, B::middle, true}, false}, {{K::double_click, B::right, true}, false},
        {{K::enter, B::left, true}, false},   {{K::move, B::left, true}, false},
        {{K::leave, B::left, true}, false},
    };
    for (const auto& c : cases) {
        // Reset for each case; otherwise a window shown by one row would make the next row look as
        // if it had shown it too.
        window->visible = false;
        tray::handle_tray_icon_event(app, c.event);
        platform->drain();
        EXPECT_EQ(window->visible, c.shows)
            << static_cast<int>(c.event.kind) << "/" << static_cast<int>(c.event.button);
    }
}

// Each toggle: saved before "settings:changed" is emitted exactly once, the menu is rebuilt.
TEST_F(TrayTest, TogglesSaveThenEmitOnceAndRebuildTheMenu) {
    auto& state = install_state();
    auto window = add_window();
    ASSERT_TRUE(tray::build_tray(app, std::nullopt));
    auto icon = platform->fake_tray("main-tray");
    std::vector<std::string> payloads, files;
    std::vector<bool> lock_free;
    // Reads the settings file from inside the event, so files[n] holds what was on disk at that
    // moment. Reading it after the handler returned could not tell a save before the event from
    // one after it.
    app.listen("settings:changed", [&](const std::string& payload) {
        payloads.push_back(payload);
        files.push_back(tray_test::read_file(state.settings_path));
        bool free = state.settings_lock.try_lock();
        if (free) state.settings_lock.unlock();
        lock_free.push_back(free);
    });
    // Looks in the menu the icon holds now, not in a freshly built one, so it fails if a toggle
    // changes the setting without handing the icon a new menu.
    auto checked = [&](const std::string& id) {
        for (const auto& entry : icon->menu)
            if (entry.id == id) return entry.checked;
        ADD_FAILURE() << id;
        return false;
    };

    tray::handle_tray_menu_event(app, "always-on-top");
    ASSERT_EQ(payloads.size(), 1u);
    // The event payload is compact JSON, while the saved file has a space after each colon; that
    // is why the search in files[0] uses a different spelling of the same setting.
    EXPECT_EQ(payloads[0], R"({"alwaysOnTop":true,"opacity":1.0,"startMinimised":false})");
    EXPECT_NE(files[0].find("\"alwaysOnTop\": true"), std::string::npos) << "saved before the event";
    EXPECT_FALSE(lock_free[0]) << "emitted while the settings lock is held";
    EXPECT_TRUE(checked("always-on-top"));
    // Counts replacements after the icon was created: the menu given at creation does not count,
    // so one toggle makes 1 and the next makes 2.
    EXPECT_EQ(icon->menu_sets, 1);
    EXPECT_EQ(window->calls, std::vector<std::string>{"set_always_on_top:true"});
    EXPECT_TRUE(platform->autostart->calls.empty());

    window->calls.clear();
    tray::handle_tray_menu_event(app, "start-minimised");
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1], R"({"alwaysOnTop":true,"opacity":1.0,"startMinimised":true})");
    EXPECT_NE(files[1].find("\"startMinimised\": true"), std::string::npos);
    EXPECT_TRUE(checked("start-minimised"));
    EXPECT_EQ(icon->menu_sets, 2);
    EXPECT_EQ(platform->autostart->calls, std::vector<std::string>{"enable"});
    // A result of 0 means no work was waiting for the main loop, so no show or hide was queued
    // either.
    EXPECT_EQ(platform->drain(), 0) << "checking it does not touch the window";
    EXPECT_TRUE(window->calls.empty());

    // The same id a second time flips the setting back: true becomes false, and autostart gets
    // "disable" after the earlier "enable".
    tray::handle_tray_menu_event(app, "start-minimised");
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_NE(files[2].find("\"startMinimised\": false"), std::string::npos);
    EXPECT_FALSE(checked("start-minimised"));
    EXPECT_EQ(platform->autostart->calls, (std::vector<std::string>{"enable", "disable"}));
    platform->drain();
    EXPECT_TRUE(window->visible) << "unchecking it shows the window";
}

TEST_F(TrayTest, ToggleWhoseSaveOrAutostartFailsStillTakesEffect) {
    tray::TrayBaseConfig config;
    auto& state = install_state(config);
    tray_test::fs::create_directories(root / "blocker");
    state.settings_path = root / "blocker";  // a folder: the save cannot replace it
    platform->autostart->fail_with = "no autostart folder";
    int events = 0;
    app.listen("settings:changed", [&](const std::string&) { ++events; });
    // Both the save and the autostart call fail here, yet the setting in memory stays true and the
    // event still goes out once. Neither failure rolls the toggle back or stops the steps after
    // it.
    tray::handle_tray_menu_event(app, "start-minimised");
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(state.settings.start_minimised);
    EXPECT_EQ(platform->autostart->calls, std::vector<std::string>{"enable"});
}

TEST_F(TrayTest, ExtraItemsEmitTheirIdWithoutEveryLeadingPrefix) {
    install_state(product_tray_config());
    // The prefix is removed again and again from the front only: "extra:extra:x" becomes "x",
    // while "extra:a:extra:b" keeps its inner one and becomes "a:extra:b". A bare "extra:" still
    // emits, with an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"extra:sign-out", "\"sign-out\""},   {"extra:refresh", "\"refresh\""},
        {"extra:extra:x", "\"x\""},           {"extra:", "\"\""},
        {"extra:a:extra:b", "\"a:extra:b\""},
    };
    for (const auto& [id, payload] : cases) {
        tray::handle_tray_menu_event(app, id);
        EXPECT_EQ(page_events().back(), (std::pair<std::string, std::string>{"tray:action", payload})) << id;
    }
    // The remaining ids must add no event and queue no work: "version" is a plain label, "nothing"
    // is unknown, and "Extra:x" shows that the prefix is matched with case.
    const auto count = page_events().size();
    tray::handle_tray_menu_event(app, "version");
    tray::handle_tray_menu_event(app, "nothing");
    tray::handle_tray_menu_event(app, "Extra:x");
    EXPECT_EQ(page_events().size(), count);
    EXPECT_EQ(platform->drain(), 0);
}

TEST_F(TrayTest, ShowAndHideItems) {
    install_state();
    auto window = add_window();
    tray::handle_tray_menu_event(app, "show");
    platform->drain();
    EXPECT_TRUE(window->visible);
    tray::handle_tray_menu_event(app, "hide");
    platform->drain();
    EXPECT_FALSE(window->visible);
}

// Fails at the first step, so an interactive check ends quickly with one error box. The counter is
// atomic because the checks run on threads other than the one that reads it.
struct CountingFacility : fw::UpdaterFacility {
    fw::Result<std::unique_ptr<fw::Updater>> create() override {
        ++created;
        return fw::fail("no feed configured");
    }
    std::atomic<int> created{0};
};

TEST_F(TrayTest, CheckForUpdatesStartsAnInteractiveCheckThenEmits) {
    install_state(product_tray_config());
    auto facility = std::make_shared<CountingFacility>();
    app.manage<fw::UpdaterFacility>(facility);
    tray::handle_tray_menu_event(app, "check-updates");
    tray::handle_tray_menu_event(app, "check-updates");
    // The boxes are added from the checking threads, so the list is read under its lock. The
    // fixture's start_thread hook would only store a body, so the boxes appearing at all shows
    // that these checks do not start through it.
    auto shown = [&] {
        std::lock_guard guard(platform->message_boxes->lock);
        return platform->message_boxes->shown.size() == 2;
    };
    ASSERT_TRUE(eventually(shown)) << "each click starts its own interactive check";
    // Read after the wait: a box is shown only once create() has failed, so two boxes mean that
    // both calls have been counted.
    EXPECT_EQ(facility->created, 2);
    int emitted = 0;
    // The checks emit status events of their own from other threads, so the events are picked by
    // name instead of by position or total.
    for (const auto& [event, payload] : page_events())
        if (event == "tray:check-updates") {
            EXPECT_EQ(payload, "null");
            ++emitted;
        }
    EXPECT_EQ(emitted, 2);
}

}  // namespace
