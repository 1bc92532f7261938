#include <gtest/gtest.h>

#include <thread>

#include "framework/builder.h"
#include "tests/support/fake_platform.h"

using namespace fw;

namespace {
struct Counter {
    int value = 0;
};
}  // namespace

TEST(ManagedState, LookedUpByTypeAndFirstRegistrationWins) {
    auto [app, platform] = fake::make_test_app();
    EXPECT_EQ(app.try_state<Counter>(), nullptr);
    EXPECT_TRUE(app.manage(std::make_shared<Counter>(Counter{1})));
    EXPECT_FALSE(app.manage(std::make_shared<Counter>(Counter{2})));
    App copy = app;  // handles share one registry
    EXPECT_EQ(copy.state<Counter>().value, 1);
}

TEST(ManagedStateDeathTest, MissingStateAbortsNamingTheType) {
    auto [app, platform] = fake::make_test_app();
    EXPECT_DEATH(app.state<Counter>(), "state not managed for type .*Counter");
}

TEST(Events, ListenersOfTheEventGetThePayloadAndPagesToo) {
    auto [app, platform] = fake::make_test_app();
    std::vector<std::string> got;
    auto id = app.listen("tray:action", [&](const std::string& payload) { got.push_back(payload); });
    app.listen("other", [&](const std::string&) { got.push_back("wrong"); });
    ASSERT_TRUE(app.emit("tray:action", Json("refresh")));
    app.unlisten(id);
    ASSERT_TRUE(app.emit("tray:action", Json("sign-out")));
    EXPECT_EQ(got, std::vector<std::string>{"\"refresh\""});
    ASSERT_EQ(platform->page_events.size(), 2u);
    EXPECT_EQ(platform->page_events[1], (std::pair<std::string, std::string>{"tray:action", "\"sign-out\""}));
}

TEST(Events, AListenerMayListenFromItsHandler) {
    auto [app, platform] = fake::make_test_app();
    int inner = 0;
    app.listen("e", [&, app = app](const std::string&) { app.listen("e", [&](const std::string&) { ++inner; }); });
    ASSERT_TRUE(app.emit("e", nullptr));
    ASSERT_TRUE(app.emit("e", nullptr));
    EXPECT_EQ(inner, 1);
}

TEST(DataDir, IsThePlatformRootJoinedWithTheIdentifier) {
    AppConfig config;
    config.identifier = "com.example.thing";
    auto [app, platform] = fake::make_test_app(config);
    EXPECT_FALSE(app.data_dir().has_value());
    platform->data_root = "/home/u/.local/share";
    EXPECT_EQ(app.data_dir().value(), std::filesystem::path("/home/u/.local/share/com.example.thing"));
}

TEST(Builder, RegistersRequestedFacilitiesAsStateAndWiresHooks) {
    Builder builder;
    int setups = 0;
    std::vector<std::string> second;
    builder.url_opener(true)
        .single_instance([&](const App&, std::vector<std::string> args, std::string) { second = args; })
        .autostart({})
        .notifications()
        .setup([&](const App&) -> Result<> {
            ++setups;
            return {};
        });
    auto built = builder.build_with(AppConfig{}, std::make_unique<fake::FakePlatform>());
    ASSERT_TRUE(built);
    const App& app = built->handle();
    EXPECT_NE(app.try_state<UrlOpener>(), nullptr);
    EXPECT_NE(app.try_state<Autostart>(), nullptr);
    EXPECT_NE(app.try_state<Notifier>(), nullptr);
    EXPECT_EQ(app.try_state<UpdaterFacility>(), nullptr);
    auto& fake = static_cast<fake::FakePlatform&>(app.platform());
    EXPECT_TRUE(fake.facilities.intercept_links);
    EXPECT_THROW(built->run(nullptr), std::logic_error);
    ASSERT_TRUE(fake.hooks.setup);
    EXPECT_TRUE(fake.hooks.setup());
    fake.hooks.second_instance({"nimbo-reminders", "--start-minimised"}, "/");
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(second.size(), 2u);
}

TEST(Posting, ABackgroundThreadsTaskRunsOnTheUiThread) {
    auto [app, platform] = fake::make_test_app();
    std::thread::id ran_on;
    std::thread worker([&, app = app] { app.post([&] { ran_on = std::this_thread::get_id(); }); });
    worker.join();
    EXPECT_EQ(platform->drain(), 1);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}
