// The page zoom: its steps, its settings entry and the window's shortcut keys, against the fake platform.
#include "tray_base/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/settings_file.h"

namespace {

using tray_test::read_file;
using tray_test::TrayFixture;

TEST(ZoomStep, MovesToTheNeighbouringStepAndStopsAtTheEnds) {
    struct Case {
        double current;
        int direction;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, +1, 1.1},
        {1.1, +1, 1.25},
        {1.25, -1, 1.1},
        {1.0, -1, 0.9},
        {0.9, -1, 0.8},
        {2.5, +1, 3.0},
        {3.0, +1, 3.0},
        {0.3, -1, 0.3},
        {0.5, -1, 0.3},
        // Between two steps (a level written by hand): the next step in that direction.
        {1.2, +1, 1.25},
        {1.2, -1, 1.1},
        // A stored level read back with a rounding error still moves by exactly one step.
        {1.1000000000000001, +1, 1.25},
        {1.0999999999999999, -1, 1.0},
        // Beyond the ends: back inside.
        {9.0, +1, 3.0},
        {9.0, -1, 3.0},
        {0.01, -1, 0.3},
        {0.01, +1, 0.3},
        {1.7, 0, 1.0},
        {nan, +1, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(tray::zoom_step(c.current, c.direction), c.expected) << c.current << " " << c.direction;
}

TEST(StoredZoom, BadValuesFallBackToFullSize) {
    struct Case {
        fw::Json entry;
        double expected;
    };
    const Case cases[] = {
        {1.25, 1.25}, {0.3, 0.3}, {3, 3.0},    {"1.5", 1.0}, {true, 1.0},  {nullptr, 1.0}, {fw::Json::array({2}), 1.0},
        {0.0, 1.0},   {-2, 1.0},  {0.29, 1.0}, {3.5, 1.0},   {1e308, 1.0},
    };
    for (const auto& c : cases) {
        tray::PersistedSettings settings;
        settings.extra["zoomLevel"] = c.entry;
        EXPECT_DOUBLE_EQ(tray::stored_zoom(settings), c.expected) << c.entry.dump();
    }
    EXPECT_DOUBLE_EQ(tray::stored_zoom(tray::PersistedSettings{}), 1.0);
}

class ZoomTest : public TrayFixture {};

TEST_F(ZoomTest, KeysStepTheLevelSaveItWithTheOtherSettingsAndApplyIt) {
    tray::PersistedSettings settings;
    settings.opacity = 0.8;
    settings.extra["futureKey"] = fw::Json{{"kept", true}};
    auto& state = install_state({}, settings);
    auto window = add_window();

    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_in);
    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_in);
    EXPECT_EQ(window->zoom, 1.25);
    auto written = tray::parse_settings(read_file(state.settings_path));
    ASSERT_TRUE(written);
    EXPECT_DOUBLE_EQ(tray::stored_zoom(*written), 1.25);
    EXPECT_EQ(written->opacity, 0.8);
    EXPECT_EQ(written->extra.at("futureKey"), (fw::Json{{"kept", true}}));
    EXPECT_NE(read_file(state.settings_path).find("\"zoomLevel\": 1.25"), std::string::npos);

    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_out);
    EXPECT_EQ(window->zoom, 1.1);
    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_reset);
    EXPECT_EQ(window->zoom, 1.0);
    EXPECT_DOUBLE_EQ(tray::stored_zoom(*tray::parse_settings(read_file(state.settings_path))), 1.0);

    // A level that did not change is not written again.
    std::filesystem::remove(state.settings_path);
    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_reset);
    EXPECT_FALSE(std::filesystem::exists(state.settings_path));
    EXPECT_EQ(window->zoom, 1.0);
}

TEST(ZoomStart, StoredLevelIsAppliedAndABadOneIsFullSize) {
    for (auto [entry, expected] : {std::pair{fw::Json(1.5), 1.5}, std::pair{fw::Json("big"), 1.0}}) {
        auto [app, platform] = fw::fake::make_test_app();
        auto state = std::make_shared<tray::TrayBaseState>();
        state->main_window_label = "main";
        state->settings.extra["zoomLevel"] = entry;
        app.manage(state);
        auto window = std::make_shared<fw::fake::FakeWindow>(tray_test::window_options("main"));
        platform->add_window(window);

        tray::apply_stored_zoom(app);
        EXPECT_EQ(window->zoom, expected) << entry.dump();
        // Zooming from a bad value starts from full size; the settings path is empty, so nothing is written.
        tray::handle_shortcut(app, *window, fw::Shortcut::zoom_in);
        EXPECT_EQ(window->zoom, tray::zoom_step(expected, +1));
    }
}

TEST_F(ZoomTest, SetZoomClampsAndRefusesWhatIsNotANumber) {
    install_state();
    auto window = add_window();
    tray::set_zoom(app, 12.0);
    EXPECT_EQ(window->zoom, 3.0);
    tray::set_zoom(app, 0.0);
    EXPECT_EQ(window->zoom, 0.3);
    tray::set_zoom(app, std::numeric_limits<double>::infinity());
    EXPECT_EQ(window->zoom, 1.0);
}

TEST_F(ZoomTest, AnUnwritableFileStillZoomsThePage) {
    auto& state = install_state();
    state.settings_path = root / "settings.json" / "not-a-folder" / "settings.json";
    std::ofstream(root / "settings.json") << "{}";
    auto window = add_window();
    tray::handle_shortcut(app, *window, fw::Shortcut::zoom_in);
    EXPECT_EQ(window->zoom, 1.1);
}

TEST_F(ZoomTest, OtherKeysReloadHideToTheTrayAndQuit) {
    install_state();
    auto window = add_window();
    window->visible = true;

    tray::handle_shortcut(app, *window, fw::Shortcut::reload);
    EXPECT_EQ(window->reloads, 1);

    tray::handle_shortcut(app, *window, fw::Shortcut::close_window);
    platform->drain();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->destroyed) << "closing to the tray keeps the window";

    // The find keys are the backend's: nothing happens here.
    auto before = window->calls_snapshot();
    for (auto key : {fw::Shortcut::find, fw::Shortcut::find_next, fw::Shortcut::find_previous})
        tray::handle_shortcut(app, *window, key);
    EXPECT_EQ(window->calls_snapshot(), before);

    // Quit: the quitting flag, the quit thread, then on the UI thread the window goes and the app exits 0.
    tray::handle_shortcut(app, *window, fw::Shortcut::quit);
    EXPECT_TRUE(app.state<tray::QuittingFlag>().value.load());
    auto started = take_threads();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].name, "quit");
    // A repeated Ctrl+Q (a held key) starts no second quit, and no other key acts while quitting.
    tray::handle_shortcut(app, *window, fw::Shortcut::quit);
    tray::handle_shortcut(app, *window, fw::Shortcut::reload);
    EXPECT_TRUE(take_threads().empty());
    EXPECT_EQ(window->reloads, 1);
    started[0].body();
    platform->drain();
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(platform->exit_requests, std::vector<int>{0});
}

}  // namespace
