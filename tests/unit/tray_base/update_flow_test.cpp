// The update check against a fake updater facility: log lines, message boxes, status events, the before-quit
// hook, the install and the restart, in their order, for every outcome.
#include "tray_base/updater/update_flow.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "framework/updater/semver.h"
#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/runtime.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"

namespace {

using namespace std::chrono_literals;
using Timeline = std::vector<std::string>;

// What happened, in order, across the facility, the message boxes, the events and the hook.
struct Recorder {
    // Entries go in under the lock, so their place in the vector is the order in which the callers
    // reached it. The tests compare that order exactly.
    void add(std::string entry) {
        std::lock_guard guard(lock);
        entries.push_back(std::move(entry));
    }
    // The copy is made before the guard lets go of the lock, so a caller can compare it without
    // holding anything.
    Timeline snapshot() {
        std::lock_guard guard(lock);
        return entries;
    }
    std::mutex lock;
    Timeline entries;
};

// Joins title and body with " | " into one entry, so a single expected string pins both. It holds
// the recorder by reference, so the recorder has to outlive it.
struct RecordingBoxes : fw::MessageBoxes {
    explicit RecordingBoxes(Recorder& r) : recorder(r) {}
    void info(const std::string& title, const std::string& body) override {
        recorder.add("box " + title + " | " + body);
    }
    Recorder& recorder;
};

// Each error that is set makes its step fail with that text; an unset one lets the step succeed,
// so a default Script means "checked, nothing new". The tests fill it with designated
// initialisers, which must follow the order of declaration here: a new field changes what may be
// written where.
struct Script {
    std::optional<std::string> create_error{}, check_error{}, verify_error{}, install_error{};
    std::optional<std::string> offered{};          // nullopt: no update
    std::optional<std::string> not_installable{};  // why this program cannot be replaced where it runs
    std::function<void()> while_downloading{};
};

// Plays one found update and writes the value of the quitting flag into its own entries. That is
// how a timeline shows on which side of the download and the install the flow set the flag.
class FakeUpdate : public fw::Update {
public:
    FakeUpdate(Script script, Recorder& recorder, const fw::App& app)
        : script_(script), recorder_(recorder), app_(app) {}
    // Dereferences without a test: FakeUpdater::check builds a FakeUpdate only when `offered` is
    // set.
    std::string version() const override { return *script_.offered; }
    fw::Result<> installable() const override {
        if (script_.not_installable) return fw::fail(*script_.not_installable);
        return {};
    }
    // As the real facility: a program that cannot be replaced is refused, the download and the verification
    // come first, and `before_install` runs only for a verified package.
    fw::Result<> download_and_install(ChunkFn, std::function<void()> before_install) override {
        if (auto ok = installable(); !ok) return ok;
        recorder_.add("download quitting=" + quitting());
        // Runs after the download entry and before verification, so the callback sees the
        // application as it is before `before_install` has been called.
        if (script_.while_downloading) script_.while_downloading();
        // Returning here skips `before_install`, so a refused package leaves neither a "hook" nor
        // an "install" entry.
        if (script_.verify_error) return fw::fail(*script_.verify_error);
        // The flow's callback comes before the install entry, so what it changes is visible there:
        // the flag reads 0 at the download and 1 at the install.
        if (before_install) before_install();
        recorder_.add("install quitting=" + quitting());
        // The entry above is already written, so a failed install still shows "install quitting=1"
        // and differs from a refused package.
        if (script_.install_error) return fw::fail(*script_.install_error);
        return {};
    }

private:
    // Reads the flag anew at each call; a value kept from construction would miss the change
    // between download and install.
    std::string quitting() const { return app_.state<tray::QuittingFlag>().value ? "1" : "0"; }
    Script script_;
    Recorder& recorder_;
    fw::App app_;
};

// Hands its script on to the update it finds, so one Script steers the whole run from the facility
// to the install.
class FakeUpdater : public fw::Updater {
public:
    FakeUpdater(Script script, Recorder& recorder, const fw::App& app)
        : script_(script), recorder_(recorder), app_(app) {}
    fw::Result<std::shared_ptr<fw::Update>> check() override {
        if (script_.check_error) return fw::fail(*script_.check_error);
        // A null pointer in a successful result means there is no update. This is separate from a
        // failed result, which the flow reports as an error.
        if (!script_.offered) return nullptr;
        return std::make_shared<FakeUpdate>(script_, recorder_, app_);
    }

private:
    Script script_;
    Recorder& recorder_;
    fw::App app_;
};

// The entry point of the fakes: the flow gets its updater from here, and the updater gives it the
// update. Script and app are copied at construction, so a script must be complete before it is
// passed in.
struct FakeFacility : fw::UpdaterFacility {
    FakeFacility(Script s, Recorder& r, const fw::App& a) : script(s), recorder(r), app(a) {}
    fw::Result<std::unique_ptr<fw::Updater>> create() override {
        // Counted before the scripted failure, so attempts that fail count too.
        ++created;
        if (script.create_error) return fw::fail(*script.create_error);
        return std::make_unique<FakeUpdater>(script, recorder, app);
    }
    Script script;
    Recorder& recorder;
    fw::App app;
    std::atomic<int> created{0};
};

// The product name and the package name differ on purpose of the title checks: a box titled "Nimbo
// Package" can only have taken its title from the package.
fw::AppConfig product_config() {
    fw::AppConfig config;
    config.identifier = "com.nimbo.reminders";
    config.product_name = "Nimbo Reminders";
    config.package.name = "Nimbo Package";
    config.package.version = *fw::parse_semver("2.0.7");
    return config;
}

// Must stay above the two strings built from it, since globals in one source file are initialised
// in the order they are defined.
const std::string kTitle = "Nimbo Reminders";
// Ends with the blank line after which the box shows the error text; the rows append that text.
const std::string kCheckTitle = "box " + kTitle + " \u2014 Check for Updates | Could not check for updates.\n\n";
// Stops after the version sentence, because what follows depends on the case: installing, not
// installable here, or a development build.
const std::string kAvailableTitle =
    "box " + kTitle + " \u2014 Update Available | Version 2.1.0 is available (you have 2.0.7).";

// One check and all it should leave behind. `release` false stands for a development build, and
// `restarted` is also the value expected of the quitting flag afterwards.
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
        // Declared first and so destroyed last: the boxes, the facility, the listener and the hook
        // all refer to it.
        Recorder recorder;
        auto [app, platform] = fw::fake::make_test_app(product_config());
        auto state = std::make_shared<tray::TrayBaseState>();
        state->product_title = kTitle;
        app.manage(state);
        app.manage(std::make_shared<tray::QuittingFlag>());
        app.manage<fw::MessageBoxes>(std::make_shared<RecordingBoxes>(recorder));
        app.manage<fw::UpdaterFacility>(std::make_shared<FakeFacility>(row.script, recorder, app));
        // Status events land in the same list as boxes and hook calls, so their order relative to
        // each other is checked as well.
        app.listen("updater:status", [&](const std::string& payload) { recorder.add("event " + payload); });
        tray::set_before_quit_hook(app, [&](const fw::App&) { recorder.add("hook"); });

        // Capture starts after the setup, so the log holds only what the check itself wrote.
        testing::internal::CaptureStderr();
        restarted = false;
        try {
            tray::run_update_check(app, row.interactive, row.release);
        } catch (const fw::fake::RestartRequested&) {
            restarted = true;
            recorder.add("restart");
        }
        // Placed after the try block so that capture ends on both paths; GoogleTest allows only
        // one stderr capture at a time.
        log = testing::internal::GetCapturedStderr();
        quitting_after = app.state<tray::QuittingFlag>().value;
        {
            // The hook is read under the lock that the state keeps for it.
            std::lock_guard guard(state->before_quit_hook_lock);
            hook_kept = state->before_quit_hook != nullptr;
        }
        return recorder.snapshot();
    }
};

// Runs each outcome once as a periodic and once as an interactive check. Periodic rows have no
// boxes. Interactive ones start with a "checking" event, except when the facility cannot be
// created, and where a box and a closing status event both report the outcome, the box comes
// first.
TEST_F(UpdateFlowTest, EveryOutcomeInBothKindsOfCheck) {
    const Script create_fails{.create_error = "no feed configured"};
    const Script check_fails{.check_error = "feed: HTTP 404"};
    const Script up_to_date{};
    const Script installs{.offered = "2.1.0"};
    const Script refused{.verify_error = "signature: wrong key", .offered = "2.1.0"};
    const Script install_fails{.install_error = "install: swap: No space left on device", .offered = "2.1.0"};
    const Script not_bundle{.offered = "2.1.0", .not_installable = "not an installed bundle: /usr/bin/nimbo"};
    // Expected in each row that offers 2.1.0, including those where no download follows.
    const std::string found_log = "[updater] found 2.0.7 -> 2.1.0, downloading\u2026\n";
    // Event payloads are compared as text, so key order and spacing count. For example,
    // "installed, periodic" expects the available event, the download with the flag at 0, the
    // hook, the install with the flag at 1, then the restart. No status event ends it, because the
    // restart leaves the flow.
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
         {R"(event {"detail":"2.1.0","status":"available"})", "download quitting=0", "hook", "install quitting=1",
          "restart"},
         found_log,
         true},
        {"installed, interactive",
         installs,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kAvailableTitle + "\n\nDownloading and installing\u2026",
          "download quitting=0", "hook", "install quitting=1", "restart"},
         found_log,
         true},
        {"refused package, periodic",
         refused,
         true,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})", "download quitting=0",
          R"(event {"detail":"signature: wrong key","status":"error"})"},
         found_log + "[updater] install failed: signature: wrong key\n",
         false},
        {"refused package, interactive",
         refused,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kAvailableTitle + "\n\nDownloading and installing\u2026",
          "download quitting=0",
          "box " + kTitle + " \u2014 Update Failed | Could not install the update.\n\nsignature: wrong key",
          R"(event {"detail":"signature: wrong key","status":"error"})"},
         found_log + "[updater] install failed: signature: wrong key\n",
         false},
        {"install fails, periodic",
         install_fails,
         true,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})", "download quitting=0", "hook", "install quitting=1",
          R"(event {"detail":"install: swap: No space left on device","status":"error"})"},
         found_log + "[updater] install failed: install: swap: No space left on device\n",
         false},
        {"install fails, interactive",
         install_fails,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})", kAvailableTitle + "\n\nDownloading and installing\u2026",
          "download quitting=0", "hook", "install quitting=1",
          "box " + kTitle +
              " \u2014 Update Failed | Could not install the update.\n\ninstall: swap: No space left on device",
          R"(event {"detail":"install: swap: No space left on device","status":"error"})"},
         found_log + "[updater] install failed: install: swap: No space left on device\n",
         false},
        {"cannot install here, periodic",
         not_bundle,
         true,
         false,
         {R"(event {"detail":"2.1.0","status":"available"})"},
         found_log + "[updater] cannot install 2.1.0: not an installed bundle: /usr/bin/nimbo\n",
         false},
        {"cannot install here, interactive",
         not_bundle,
         true,
         true,
         {R"(event {"detail":null,"status":"checking"})",
          kAvailableTitle + "\n\nThis installation cannot update itself: not an installed bundle: /usr/bin/nimbo",
          R"(event {"detail":"2.1.0","status":"available"})"},
         found_log + "[updater] cannot install 2.1.0: not an installed bundle: /usr/bin/nimbo\n",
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
        // The flag stays set only on the way to a restart. In the "install fails" rows it goes
        // from 0 to 1 for the install and must read 0 again here.
        EXPECT_EQ(quitting, row.restarted) << "set for the install, cleared again when it failed";
        EXPECT_TRUE(hook_kept) << "an update run keeps the hook registered";
    }
}

// A window manager's close only hides the main window while an update downloads, and again once an install
// has failed: the quitting flag is not left behind.
TEST_F(UpdateFlowTest, ClosingTheWindowHidesItDuringTheDownloadAndAfterAFailedInstall) {
    // One entry for each close request, true when the handler prevented the close.
    std::vector<bool> kept_open;
    // Window and application pointer live outside the loop because the lambda below captures them
    // by reference; each round points them at its own objects before the lambda runs.
    std::shared_ptr<fw::fake::FakeWindow> window;
    fw::App* current = nullptr;
    auto close_main_window = [&] {
        bool prevented = false;
        // The handler refuses a close by calling the function in the event, so `prevented` tells
        // hiding from really closing.
        fw::WindowEvent close{fw::WindowEventKind::close_requested, false, [&] { prevented = true; }};
        tray::handle_window_event(*current, *window, close);
        kept_open.push_back(prevented);
    };
    // Both scripts fail, so no restart is thrown and the test needs no catch. The loop variable is
    // a copy because the download callback is added to it.
    for (auto script : {Script{.install_error = "install: swap: No space left on device", .offered = "2.1.0"},
                        Script{.verify_error = "signature: wrong key", .offered = "2.1.0"}}) {
        SCOPED_TRACE(script.install_error ? "install fails" : "package refused");
        kept_open.clear();
        // Has to be set before the facility is built below, which copies the script.
        script.while_downloading = close_main_window;
        Recorder recorder;
        auto [app, platform] = fw::fake::make_test_app(product_config());
        current = &app;
        fw::WindowOptions options;
        options.label = "main";
        window = std::make_shared<fw::fake::FakeWindow>(options);
        platform->add_window(window);
        auto state = std::make_shared<tray::TrayBaseState>();
        // Matches the window's label, which marks that window as the main one.
        state->main_window_label = "main";
        app.manage(state);
        app.manage(std::make_shared<tray::QuittingFlag>());
        app.manage<fw::MessageBoxes>(std::make_shared<RecordingBoxes>(recorder));
        app.manage<fw::UpdaterFacility>(std::make_shared<FakeFacility>(script, recorder, app));
        testing::internal::CaptureStderr();
        tray::run_update_check(app, false, true);
        (void)testing::internal::GetCapturedStderr();
        close_main_window();
        // The first entry comes from the close during the download, the second from the close
        // after the failed run.
        EXPECT_EQ(kept_open, (std::vector<bool>{true, true}));
        EXPECT_FALSE(window->destroyed);
    }
}

// A feed's version text reaches the log and the boxes short and escaped, as one line; the pages' event keeps it
// as the feed wrote it (inside JSON it breaks nothing).
TEST_F(UpdateFlowTest, AHugeOrForgingVersionTextIsShownShortOnOneLine) {
    // The line break and the forged log line sit behind 900,000 letters, far past the cut, so none
    // of that text may appear in the log or the box.
    const std::string version = "2.1.0-" + std::string(900'000, 'a') + "\n[updater] install failed: forged";
    // A development build ends the run after the box and the event, so nothing is installed. The
    // empty timeline and log are not compared; the test checks the results itself.
    Row row{"huge version", Script{.offered = version}, false, true, {}, "", false};
    std::string log;
    bool restarted = false, quitting = false, hook_kept = false;
    auto timeline = run(row, log, restarted, quitting, hook_kept);
    // The 6 characters of "2.1.0-" and 154 letters make 160 kept characters, followed by an
    // ellipsis, all inside quotes.
    const std::string shown = "\"2.1.0-" + std::string(154, 'a') + "\u2026\"";
    EXPECT_EQ(log, "[updater] found 2.0.7 -> " + shown + ", downloading\u2026\n");
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(timeline[1], "box " + kTitle + " \u2014 Update Available | Version " + shown +
                               " is available (you have 2.0.7).\n\nInstall a release build to apply updates.");
    // The expected payload is built with the same JSON writer, so the line break is escaped alike
    // on both sides and the full text is compared.
    EXPECT_EQ(timeline[2], "event " + fw::Json({{"detail", version}, {"status", "available"}}).dump());
}

// With no tray state there is no product title to use, so the box must show the package name and
// not the configured product name. A missing facility is reported like a failed creation: one log
// line, one box and one error event.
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

// Thrown from the sleep hook, as the only way out of a loop that otherwise runs on.
struct StopLoop {};

TEST(UpdateFlow, PeriodicLoopChecksAtOnceThenEvery24Hours) {
    Recorder recorder;
    auto [app, platform] = fw::fake::make_test_app(product_config());
    // The empty script offers no update, so each round ends after its check. The test keeps its
    // own pointer to read the counter.
    auto facility = std::make_shared<FakeFacility>(Script{}, recorder, app);
    app.manage<fw::UpdaterFacility>(facility);
    app.manage<fw::MessageBoxes>(platform->message_boxes);
    std::vector<long> sleeps;
    std::vector<std::pair<std::string, std::function<void()>>> threads;
    // The hooks replace real time and real threads: sleeping only notes the duration, and starting
    // a thread only stores its body, which the test later calls on its own thread.
    tray::runtime::set_hooks({.sleep =
                                  [&](std::chrono::milliseconds d) {
                                      sleeps.push_back(d.count());
                                      // At the first sleep one check has been made, at the second
                                      // two, which proves that a check comes before each pause.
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
    // The hooks refer to this test's local variables, so they are taken out before those go away.
    tray::runtime::set_hooks({});
    // 24 hours x 3,600 seconds x 1,000 gives 86,400,000 milliseconds.
    EXPECT_EQ(sleeps, (std::vector<long>{86'400'000, 86'400'000}));
    EXPECT_TRUE(platform->message_boxes->shown.empty()) << "periodic checks are silent";
    // Two rounds ran, and each sent a single up-to-date event.
    EXPECT_EQ(platform->page_events.size(), 2u);
}

}  // namespace
