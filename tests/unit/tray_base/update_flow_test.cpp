// The update check against a fake updater facility: log lines, message boxes, status events, the before-quit
// hook, the install and the restart, in their order, for every outcome.
#include "tray_base/updater/update_flow.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/tray.h"

namespace {

using namespace std::chrono_literals;
using Timeline = std::vector<std::string>;

// What happened, in order, across the facility, the message boxes, the events and the hook.
struct Recorder {
    void add(std::string entry) {
        std::lock_guard guard(lock);
        entries.push_back(std::move(entry));
    }
    Timeline snapshot() {
        std::lock_guard guard(lock);
        return entries;
    }
    std::mutex lock;
    Timeline entries;
};

struct RecordingBoxes : fw::MessageBoxes {
    explicit RecordingBoxes(Recorder& r) : recorder(r) {}
    void info(const std::string& title, const std::string& body) override {
        recorder.add("box " + title + " | " + body);
    }
    Recorder& recorder;
};

struct Script {
    std::optional<std::string> create_error, check_error, install_error;
    std::optional<std::string> offered;  // nullopt: no update
};

class FakeUpdate : public fw::Update {
public:
    FakeUpdate(Script script, Recorder& recorder, const fw::App& app)
        : script_(script), recorder_(recorder), app_(app) {}
    std::string version() const override { return *script_.offered; }
    fw::Result<> download_and_install(ChunkFn, std::function<void()>) override {
        recorder_.add(std::string("install quitting=") + (app_.state<tray::QuittingFlag>().value ? "1" : "0"));
        if (script_.install_error) return fw::fail(*script_.install_error);
        return {};
    }

private:
    Script script_;
    Recorder& recorder_;
    fw::App app_;
};

class FakeUpdater : public fw::Updater {
public:
    FakeUpdater(Script script, Recorder& recorder, const fw::App& app)
        : script_(script), recorder_(recorder), app_(app) {}
    fw::Result<std::shared_ptr<fw::Update>> check() override {
        if (script_.check_error) return fw::fail(*script_.check_error);
        if (!script_.offered) return nullptr;
        return std::make_shared<FakeUpdate>(script_, recorder_, app_);
    }

private:
    Script script_;
    Recorder& recorder_;
    fw::App app_;
};

struct FakeFacility : fw::UpdaterFacility {
    FakeFacility(Script s, Recorder& r, const fw::App& a) : script(s), recorder(r), app(a) {}
    fw::Result<std::unique_ptr<fw::Updater>> create() override {
        ++created;
        if (script.create_error) return fw::fail(*script.create_error);
        return std::make_unique<FakeUpdater>(script, recorder, app);
    }
    Script script;
    Recorder& recorder;
    fw::App app;
    std::atomic<int> created{0};
};

fw::AppConfig product_config() {
    fw::AppConfig config;
    config.identifier = "com.nimbo.reminders";
    config.product_name = "Nimbo Reminders";
    config.package.name = "Nimbo Package";
    config.package.version = *fw::parse_semver("2.0.7");
    return config;
}

const std::string kTitle = "Nimbo Reminders";
const std::string kCheckTitle = "box " + kTitle + " \u2014 Check for Updates | Could not check for updates.\n\n";
const std::string kAvailableTitle =
    "box " + kTitle + " \u2014 Update Available | Version 2.1.0 is available (you have 2.0.7).";

struct Row {
    const char* name;
    Script script;
    bool release, interactive;
    Timeline timeline;
    std::string log;
    bool restarted;
};

class UpdateFlowTest : public ::testing::Test {
protected:
    // Runs one check on a fresh application with the tray state, a hook and the fake facility.
    Timeline run(const Row& row, std::string& log, bool& restarted, bool& quitting_after, bool& hook_kept) {
        Recorder recorder;
        auto [app, platform] = fw::fake::make_test_app(product_config());
        auto state = std::make_shared<tray::TrayBaseState>();
        state->product_title = kTitle;
        app.manage(state);
        app.manage(std::make_shared<tray::QuittingFlag>());
        app.manage<fw::MessageBoxes>(std::make_shared<RecordingBoxes>(recorder));
        app.manage<fw::UpdaterFacility>(std::make_shared<FakeFacility>(row.script, recorder, app));
        app.listen("updater:status", [&](const std::string& payload) { recorder.add("event " + payload); });
        tray::set_before_quit_hook(app, [&](const fw::App&) { recorder.add("hook"); });

        testing::internal::CaptureStderr();
        restarted = false;
        try {
            tray::run_update_check(app, row.interactive, row.release);
        } catch (const fw::fake::RestartRequested&) {
            restarted = true;
            recorder.add("restart");
        }
        log = testing::internal::GetCapturedStderr();
        quitting_after = app.state<tray::QuittingFlag>().value;
        {
            std::lock_guard guard(state->before_quit_hook_lock);
            hook_kept = state->before_quit_hook != nullptr;
        }
        return recorder.snapshot();
    }
};

TEST_F(UpdateFlowTest, EveryOutcomeInBothKindsOfCheck) {
    const Script create_fails{"no feed configured", {}, {}, {}};
    const Script check_fails{{}, "feed: HTTP 404", {}, {}};
    const Script up_to_date{{}, {}, {}, {}};
    const Script installs{{}, {}, {}, "2.1.0"};
    const Script install_fails{{}, {}, "signature: wrong key", "2.1.0"};
    const std::string found_log = "[updater] found 2.0.7 -> 2.1.0, downloading\u2026\n";
    const Row rows[] = {
        {"create fails, periodic",
         create_fails,
         true,
         false,
         {R"(event {"detail":"no feed configured","status":"error"})"},
         "[updater] unavailable: no feed configured\n",
         false},
        {"create fails, interactive",
         create_fails,
         true,
         true,
         {kCheckTitle + "no feed configured", R"(event {"detail":"no feed configured","status":"error"})"},
         "[updater] unavailable: no feed configured\n",
         false},
        {"check fails, periodic",
         check_fails,
         true,
         false,
         {R"(event {"detail":"feed: HTTP 404","status":"error"})"},
         "[updater] check failed: feed: HTTP 404\n",
         false},
        {"check fails, interactive",
         check_fails,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kCheckTitle + "feed: HTTP 404",
          R"(event {"detail":"feed: HTTP 404","status":"error"})"},
         "[updater] check failed: feed: HTTP 404\n",
         false},
        {"no update, periodic",
         up_to_date,
         true,
         false,
         {R"(event {"detail":"2.0.7","status":"uptodate"})"},
         "",
         false},
        {"no update, interactive",
         up_to_date,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})",
          "box " + kTitle + " \u2014 Up to Date | You're running the latest version (2.0.7).",
          R"(event {"detail":"2.0.7","status":"uptodate"})"},
         "",
         false},
        {"installed, periodic",
         installs,
         true,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})", "hook", "install quitting=1", "restart"},
         found_log,
         true},
        {"installed, interactive",
         installs,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kAvailableTitle + "\n\nDownloading and installing\u2026",
          "hook", "install quitting=1", "restart"},
         found_log,
         true},
        {"install fails, periodic",
         install_fails,
         true,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})", "hook", "install quitting=1",
          R"(event {"detail":"signature: wrong key","status":"error"})"},
         found_log + "[updater] install failed: signature: wrong key\n",
         false},
        {"install fails, interactive",
         install_fails,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kAvailableTitle + "\n\nDownloading and installing\u2026",
          "hook", "install quitting=1",
          "box " + kTitle + " \u2014 Update Failed | Could not install the update.\n\nsignature: wrong key",
          R"(event {"detail":"signature: wrong key","status":"error"})"},
         found_log + "[updater] install failed: signature: wrong key\n",
         false},
        {"development build, periodic",
         installs,
         false,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})"},
         found_log,
         false},
        {"development build, interactive",
         installs,
         false,
         true,
         {R"(event {"detail":null,"status":"checking"})",
          kAvailableTitle + "\n\nInstall a release build to apply updates.",
          R"(event {"detail":"2.1.0","status":"available"})"},
         found_log,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string log;
        bool restarted = false, quitting = false, hook_kept = false;
        EXPECT_EQ(run(row, log, restarted, quitting, hook_kept), row.timeline);
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(restarted, row.restarted);
        EXPECT_EQ(quitting, row.restarted) << "set for the install, cleared again when it failed";
        EXPECT_TRUE(hook_kept) << "an update run keeps the hook registered";
    }
}

TEST(UpdateFlow, WithoutFacilityOrStateTheTitleComesFromThePackage) {
    auto [app, platform] = fw::fake::make_test_app(product_config());
    app.manage<fw::MessageBoxes>(platform->message_boxes);
    testing::internal::CaptureStderr();
    tray::run_update_check(app, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[updater] unavailable: updater is not configured\n");
    ASSERT_EQ(platform->message_boxes->shown.size(), 1u);
    EXPECT_EQ(platform->message_boxes->shown[0].first, "Nimbo Package \u2014 Check for Updates");
    EXPECT_EQ(platform->message_boxes->shown[0].second, "Could not check for updates.\n\nupdater is not configured");
    EXPECT_EQ(platform->page_events,
              (std::vector<std::pair<std::string, std::string>>{
                  {"updater:status", R"({"detail":"updater is not configured","status":"error"})"}}));
}

struct StopLoop {};

TEST(UpdateFlow, PeriodicLoopChecksAtOnceThenEvery24Hours) {
    Recorder recorder;
    auto [app, platform] = fw::fake::make_test_app(product_config());
    auto facility = std::make_shared<FakeFacility>(Script{}, recorder, app);
    app.manage<fw::UpdaterFacility>(facility);
    app.manage<fw::MessageBoxes>(platform->message_boxes);
    std::vector<long> sleeps;
    std::vector<std::pair<std::string, std::function<void()>>> threads;
    tray::runtime::set_hooks({.sleep =
                                  [&](std::chrono::milliseconds d) {
                                      sleeps.push_back(d.count());
                                      EXPECT_EQ(facility->created, static_cast<int>(sleeps.size()));
                                      if (sleeps.size() == 2) throw StopLoop{};
                                  },
                              .wait = {},
                              .start_thread =
                                  [&](const std::string& name, std::function<void()> body) {
                                      threads.emplace_back(name, std::move(body));
                                      return true;
                                  }});
    tray::start_periodic_update_checks(app);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0].first, "updater");
    EXPECT_EQ(facility->created, 0) << "the check runs on that thread";
    EXPECT_THROW(threads[0].second(), StopLoop);
    tray::runtime::set_hooks({});
    EXPECT_EQ(sleeps, (std::vector<long>{86'400'000, 86'400'000}));
    EXPECT_TRUE(platform->message_boxes->shown.empty()) << "periodic checks are silent";
    EXPECT_EQ(platform->page_events.size(), 2u);
}

// A facility whose installs report how many run at once.
struct SlowInstallFacility : fw::UpdaterFacility {
    struct Install : fw::Update {
        explicit Install(SlowInstallFacility& f) : facility(f) {}
        std::string version() const override { return "2.1.0"; }
        fw::Result<> download_and_install(ChunkFn, std::function<void()>) override {
            int now = ++facility.active;
            facility.most = std::max(facility.most.load(), now);
            if (++facility.entries == 1) {
                facility.first_inside.set_value();
                // With installs serialised the second check cannot get in here; give it every chance to.
                std::unique_lock guard(facility.lock);
                facility.second_entered.wait_for(guard, 300ms, [&] { return facility.active.load() > 1; });
            } else {
                facility.second_entered.notify_all();
            }
            --facility.active;
            return fw::fail("disk full");
        }
        SlowInstallFacility& facility;
    };
    struct Checker : fw::Updater {
        explicit Checker(SlowInstallFacility& f) : facility(f) {}
        fw::Result<std::shared_ptr<fw::Update>> check() override { return std::make_shared<Install>(facility); }
        SlowInstallFacility& facility;
    };
    fw::Result<std::unique_ptr<fw::Updater>> create() override { return std::make_unique<Checker>(*this); }

    std::atomic<int> active{0}, most{0}, entries{0};
    // A promise, not std::latch: libstdc++'s atomic waits can miss their wake-up with mingw's threads.
    std::promise<void> first_inside;
    std::future<void> first_inside_future;
    std::mutex lock;
    std::condition_variable second_entered;
};

TEST(UpdateFlow, TwoChecksNeverInstallAtTheSameTime) {
    auto [app, platform] = fw::fake::make_test_app(product_config());
    auto facility = std::make_shared<SlowInstallFacility>();
    facility->first_inside_future = facility->first_inside.get_future();
    app.manage<fw::UpdaterFacility>(facility);
    app.manage(std::make_shared<tray::QuittingFlag>());
    testing::internal::CaptureStderr();
    std::thread first([&] { tray::run_update_check(app, false, true); });
    facility->first_inside_future.wait();
    std::thread second([&] { tray::run_update_check(app, true, true); });
    first.join();
    second.join();
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(facility->most, 1);
    EXPECT_FALSE(app.state<tray::QuittingFlag>().value);
}

}  // namespace
