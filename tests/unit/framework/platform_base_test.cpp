// What every backend inherits: the registries and their refusals, the set-up's failure, exit requests through the
// run-event hook, restart from a worker, the updater's registration and events for the pages. A small backend
// here records what the base asks of it; posted tasks wait for the test's turn of the "UI thread".
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <stdexcept>
#include <thread>

#include "framework/app.h"
#include "framework/platform_base.h"
#include "tests/support/fake_platform.h"

namespace {

using fw::fake::FakeTray;
using fw::fake::FakeWindow;

// Thrown by finish_impl where a real backend would end the process, so a test can catch it, read
// the exit code and carry on.
struct Ended {
    int code;
};
// Thrown by restart_impl with the thread it ran on, which lets a test prove that a worker's
// restart was moved to the UI thread.
struct Restarted {
    std::thread::id on;
};

// Implements the backend side of PlatformBase with counters, a recorded delivery list and a task
// queue. The thread that constructs the object counts as its UI thread, and nothing posted runs
// until a test calls drain().
class RecordingPlatform final : public fw::PlatformBase {
public:
    explicit RecordingPlatform(fw::AppConfig config = {}) : PlatformBase(config) {}

    // Exits with 0 when the set-up succeeds, so in the death test a set-up failure that came back
    // here as a normal return would show as the wrong exit code. _exit does not flush stdio
    // buffers, hence the flush before it.
    [[noreturn]] void run(fw::PlatformHooks hooks) override {
        set_hooks(std::move(hooks));
        run_setup();
        std::fflush(nullptr);
        _exit(0);
    }
    // Callable from a worker as well as the test's thread, so the queue is touched only under
    // lock_. The task is stored and never run here, even when the caller is on the UI thread.
    bool post(std::function<void()> task) override {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(task));
        return true;
    }
    bool is_ui_thread() const override { return std::this_thread::get_id() == ui_; }
    fw::Result<std::filesystem::path> user_data_root() override { return fw::fail("none"); }
    std::optional<std::filesystem::path> user_download_dir() override { return std::nullopt; }
    std::vector<std::string> args() override { return {}; }

    // Runs what was posted, on this thread.
    void drain() {
        for (;;) {
            std::function<void()> task;
            {
                // The lock covers only taking the task out. A task that posts again would
                // otherwise deadlock on the non-recursive mutex, and one that throws Ended or
                // Restarted leaves drain() with itself already off the queue.
                std::lock_guard guard(lock_);
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }
    std::size_t queued() {
        std::lock_guard guard(lock_);
        return queue_.size();
    }
    void set_hooks_for_test(fw::PlatformHooks hooks) { set_hooks(std::move(hooks)); }
    // Goes straight to the base's handling without the queue, so Ended reaches the caller directly
    // instead of through drain().
    void exit_request_on_ui(int code) { handle_exit_request(code); }
    // Removes the window from the base's registry only; a test that still holds its pointer keeps
    // the object alive.
    void forget(const fw::Window* window) { window_registry()->remove(window); }
    bool exiting() const { return exit_state()->exiting; }

    int windows_made = 0, trays_made = 0;
    std::vector<std::pair<std::string, std::string>> delivered;  // window label, script

private:
    fw::Result<> init_impl(fw::App, const fw::FacilityRequest&) override { return {}; }
    fw::Result<fw::WindowPtr> create_window_impl(const fw::WindowOptions& options) override {
        ++windows_made;
        return fw::WindowPtr(std::make_shared<FakeWindow>(options));
    }
    fw::Result<fw::TrayPtr> create_tray_impl(const fw::TrayOptions& options) override {
        ++trays_made;
        return fw::TrayPtr(std::make_shared<FakeTray>(options));
    }
    // Joins name and payload into readable text instead of a real script: tray:action with the
    // payload "refresh" in its JSON quotes gives tray:action<-"refresh".
    std::string page_event_script_impl(std::string_view event, const std::string& payload_json) override {
        return std::string(event) + "<-" + payload_json;
    }
    void run_on_own_content_impl(fw::Window& window, const std::string& script) override {
        delivered.emplace_back(window.label(), script);
    }
    // Throwing keeps the [[noreturn]] promise, because control never comes back to the caller by a
    // normal return.
    [[noreturn]] void finish_impl(int code) override { throw Ended{code}; }
    // Really ends the process, unlike finish_impl, so it may be reached only inside a death test's
    // child process.
    [[noreturn]] void end_after_failed_setup_impl(int code) override {
        std::fflush(nullptr);
        _exit(code);
    }
    [[noreturn]] void restart_impl() override { throw Restarted{std::this_thread::get_id()}; }

    // Taken when the object is constructed, so the test's own thread passes is_ui_thread() and a
    // std::thread started by the test does not.
    std::thread::id ui_ = std::this_thread::get_id();
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

fw::WindowOptions window_named(std::string label) {
    fw::WindowOptions options;
    options.label = std::move(label);
    return options;
}
fw::TrayOptions tray_named(std::string id) {
    fw::TrayOptions options;
    options.id = std::move(id);
    return options;
}

TEST(PlatformRegistries, ATakenLabelOrIdIsRefusedBeforeTheBackendMakesAnything) {
    RecordingPlatform platform;
    auto first = platform.create_window(window_named("main"));
    ASSERT_TRUE(first) << first.error();
    auto again = platform.create_window(window_named("main"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window labelled \"main\" exists already");
    // create_window_impl counts on entry, so a count still at 1 shows that the duplicate was
    // refused before the backend was asked.
    EXPECT_EQ(platform.windows_made, 1);
    ASSERT_TRUE(platform.create_window(window_named("other")));
    EXPECT_EQ(platform.window("main"), *first);
    ASSERT_EQ(platform.windows().size(), 2u);
    EXPECT_EQ(platform.windows()[0]->label(), "main");  // in the order they were made
    EXPECT_EQ(platform.windows()[1]->label(), "other");

    ASSERT_TRUE(platform.create_tray(tray_named("main-tray")));
    auto tray_again = platform.create_tray(tray_named("main-tray"));
    ASSERT_FALSE(tray_again);
    EXPECT_EQ(tray_again.error(), "a tray icon with the id \"main-tray\" exists already");
    EXPECT_EQ(platform.trays_made, 1);
    EXPECT_EQ(platform.tray("main-tray")->id(), "main-tray");
    EXPECT_EQ(platform.tray("none"), nullptr);
}

TEST(PlatformRegistries, AWindowThatWentAwayFreesItsLabel) {
    RecordingPlatform platform;
    auto first = platform.create_window(window_named("main"));
    ASSERT_TRUE(first);
    platform.forget(first->get());
    EXPECT_EQ(platform.window("main"), nullptr);
    auto second = platform.create_window(window_named("main"));
    ASSERT_TRUE(second) << second.error();
    // first still owns the old window, so its address cannot have been reused and the two pointers
    // differ only if a new object was made.
    EXPECT_NE(*second, *first);
}

TEST(PlatformRegistries, NothingIsMadeOffTheUiThread) {
    RecordingPlatform platform;
    // Both results start as a different failure, so the message checks below would catch a worker
    // that never reached the calls. The join makes the worker's writes visible to this thread.
    fw::Result<fw::WindowPtr> window = fw::fail("not run");
    fw::Result<fw::TrayPtr> tray = fw::fail("not run");
    std::thread([&] {
        window = platform.create_window(window_named("main"));
        tray = platform.create_tray(tray_named("main-tray"));
    }).join();
    ASSERT_FALSE(window);
    EXPECT_EQ(window.error(), "create_window: called off the UI thread");
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error(), "create_tray: called off the UI thread");
    EXPECT_EQ(platform.windows_made + platform.trays_made, 0);
}

// The set-up's end is one line and code 101 whether the hook reported its failure or threw.
TEST(PlatformSetupDeathTest, AFailedOrThrowingSetupEndsWith101AndOneLine) {
    struct Case {
        const char* name;
        std::function<fw::Result<>()> setup;
        const char* line;
    };
    const Case cases[] = {
        {"reported", [] { return fw::Result<>(fw::fail("no settings folder")); },
         "^error while running application: no settings folder\n$"},
        {"thrown", []() -> fw::Result<> { throw std::runtime_error("settings unreadable"); },
         "^error while running application: unexpected error: settings unreadable\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in a child process, which takes the exit and leaves the test runner
        // alive. The pattern is matched against the child's stderr, and its ^ and $ leave no room
        // for a second line.
        EXPECT_EXIT(
            {
                RecordingPlatform platform;
                fw::PlatformHooks hooks;
                hooks.setup = c.setup;
                platform.run(std::move(hooks));
            },
            testing::ExitedWithCode(fw::kSetupFailedCode), c.line);
    }
}

TEST(PlatformExit, TheRunEventHookMayHoldARequestBackAndAThrowingHookDoesNot) {
    struct Case {
        const char* name;
        std::function<void(fw::RunEvent&)> hook;
        bool ends;
    };
    const Case cases[] = {
        {"no hook", nullptr, true},
        {"lets it go", [](fw::RunEvent&) {}, true},
        {"holds it back", [](fw::RunEvent& event) { event.prevent_exit(); }, false},
        {"throws", [](fw::RunEvent&) { throw std::runtime_error("hook broke"); }, true},
        {"holds it back, then throws",
         [](fw::RunEvent& event) {
             // The request is held back before the throw, and the case expects that decision to
             // stand; the plain throwing case expects the exit to go ahead.
             event.prevent_exit();
             throw std::runtime_error("hook broke");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPlatform platform;
        fw::PlatformHooks hooks;
        std::vector<int> seen;
        // With no hook the run_event member stays empty. Wrapping the null function would test
        // something else, since calling an empty std::function throws std::bad_function_call.
        if (c.hook)
            hooks.run_event = [&, hook = c.hook](fw::RunEvent& event) {
                if (event.kind == fw::RunEvent::Kind::exit_requested) seen.push_back(event.code);
                hook(event);
            };
        platform.set_hooks_for_test(std::move(hooks));
        platform.request_exit(4);
        EXPECT_FALSE(platform.exiting()) << "handled on the UI thread's turn, not in the call";
        // The captured text is discarded below; capturing only keeps messages printed during the
        // drain out of the test's output.
        testing::internal::CaptureStderr();
        std::optional<int> ended;
        try {
            // Either a task throws Ended and its code lands in ended, or the queue runs dry and
            // ended stays empty, which is the held-back result.
            platform.drain();
        } catch (const Ended& end) {
            ended = end.code;
        }
        testing::internal::GetCapturedStderr();
        // Expected in the held-back cases too, so exiting tells that a request was handled and not
        // that the process will end.
        EXPECT_TRUE(platform.exiting());
        EXPECT_EQ(ended, c.ends ? std::optional<int>(4) : std::nullopt);
        if (c.hook) {
            EXPECT_EQ(seen, std::vector<int>{4});
        }
    }
}

TEST(PlatformExit, ARequestHeldBackEndsLaterWithTheCodeOfTheRequestThatProceeds) {
    RecordingPlatform platform;
    int requests = 0;
    fw::PlatformHooks hooks;
    hooks.run_event = [&](fw::RunEvent& event) {
        // The first request, with code 0, is stopped and the second, with code 7, passes. The
        // result must be 7: the held-back code is not remembered, and an earlier request does not
        // block a later one.
        if (++requests == 1) event.prevent_exit();
    };
    platform.set_hooks_for_test(std::move(hooks));
    EXPECT_NO_THROW(platform.exit_request_on_ui(0));
    try {
        platform.exit_request_on_ui(7);
        FAIL() << "the second request did not end the process";
    } catch (const Ended& end) {
        EXPECT_EQ(end.code, 7);
    }
}

TEST(PlatformRestart, AWorkersRestartIsDoneOnTheUiThread) {
    RecordingPlatform platform;
    // On the UI thread at once.
    try {
        platform.restart();
        FAIL() << "restart returned";
    } catch (const Restarted& restarted) {
        EXPECT_EQ(restarted.on, std::this_thread::get_id());
    }
    // From a worker: posted, and the worker waits for the process to be replaced (for good, here).
    std::thread([&] { platform.restart(); }).detach();
    // Waits at most 2000 times 5 ms, about ten seconds, for the worker to post. Without a limit, a
    // restart that never posted would hang the test.
    for (int i = 0; i < 2000 && platform.queued() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(platform.queued(), 1u);
    try {
        platform.drain();
        FAIL() << "the posted restart did not run";
    } catch (const Restarted& restarted) {
        EXPECT_EQ(restarted.on, std::this_thread::get_id());
    }
}

TEST(PlatformInit, TheConfiguredUpdaterIsRegisteredOnlyWhenAskedFor) {
    // Each pass builds its own platform and app, so a facility registered in one cannot be found
    // in the other.
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        fw::AppConfig config;
        config.identifier = "test.app";
        auto platform = std::make_shared<RecordingPlatform>(config);
        fw::App app(std::make_shared<const fw::AppConfig>(config), platform);
        fw::FacilityRequest request;
        request.updater = asked;
        ASSERT_TRUE(platform->init(app, request));
        EXPECT_EQ(app.try_state<fw::UpdaterFacility>() != nullptr, asked);
    }
}

TEST(PlatformEvents, AnEventReachesEveryWindowOnTheUiThreadsTurn) {
    RecordingPlatform platform;
    ASSERT_TRUE(platform.create_window(window_named("main")));
    ASSERT_TRUE(platform.create_window(window_named("shell")));
    // The payload is already JSON text, so the string refresh is passed with its quotes.
    platform.emit_to_pages("tray:action", "\"refresh\"");
    EXPECT_TRUE(platform.delivered.empty());
    platform.drain();
    using Delivery = std::pair<std::string, std::string>;
    // Compares the whole list, so a missing, repeated or reordered delivery fails; the windows are
    // served in the order they were made.
    EXPECT_EQ(platform.delivered,
              (std::vector<Delivery>{{"main", "tray:action<-\"refresh\""}, {"shell", "tray:action<-\"refresh\""}}));
}

// The fake platform the shells' tests run on refuses what the real ones refuse.
TEST(FakePlatformRegistries, RefuseATakenLabelOrIdAsTheBackendsDo) {
    auto [app, platform] = fw::fake::make_test_app();
    ASSERT_TRUE(app.create_window(window_named("main")));
    auto again = app.create_window(window_named("main"));
    ASSERT_FALSE(again);
    // Compares with the framework's own message function, so the fake's wording cannot drift from
    // it.
    EXPECT_EQ(again.error(), fw::window_label_taken("main"));
    ASSERT_TRUE(app.create_tray(tray_named("main-tray")));
    auto tray_again = app.create_tray(tray_named("main-tray"));
    ASSERT_FALSE(tray_again);
    EXPECT_EQ(tray_again.error(), fw::tray_id_taken("main-tray"));
}

}  // namespace
