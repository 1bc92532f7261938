// The before-quit hook and the quit sequence, on real threads.
#include <gtest/gtest.h>

#include <future>

#include "tests/unit/tray_base/tray_test_support.h"
#include "tray_base/tray.h"

namespace {

using tray_test::eventually;
using tray_test::thread_name;
using tray_test::TrayTest;
using namespace std::chrono_literals;

// Replaces the wait with one that records its limit, in milliseconds. With real_wait set to false,
// the wait runs out at once unless the hook is already done, so a test need not sit through the
// limit.
class HookTest : public TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        // Real threads; the wait can be observed.
        tray::runtime::set_hooks({.sleep = {},
                                  .wait =
                                      [this](std::shared_future<void> done, std::chrono::milliseconds limit) {
                                          waits.push_back(limit.count());
                                          if (!real_wait) return done.wait_for(0s) == std::future_status::ready;
                                          bool signalled = tray::runtime::real_wait(done, limit);
                                          signalled_in_time.push_back(signalled);
                                          return signalled;
                                      },
                                  .start_thread = {}});
    }
    std::vector<long> waits;
    // Filled by real waits only; it stays empty while real_wait is false.
    std::vector<bool> signalled_in_time;
    bool real_wait = true;
};

// The second argument says whether the hook is taken out as it runs. Two calls with false and one
// with true give three runs; the last two calls find no hook, so they neither run nor wait, and
// waits holds three entries for five calls.
TEST_F(HookTest, TakeRunsOnceKeepRunsEveryTime) {
    install_state();
    std::atomic<int> runs{0};
    std::string name;
    tray::set_before_quit_hook(app, [&](const fw::App&) {
        name = thread_name();
        ++runs;
    });
    tray::run_before_quit_hook(app, false);
    tray::run_before_quit_hook(app, false);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(name, "before-quit");
    tray::run_before_quit_hook(app, true);
    EXPECT_EQ(runs, 3);
    tray::run_before_quit_hook(app, true);
    tray::run_before_quit_hook(app, false);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(waits, (std::vector<long>{5000, 5000, 5000}));
    EXPECT_EQ(signalled_in_time, (std::vector<bool>{true, true, true}));
}

// The hook is kept in the tray state, so one set before install_state is lost, and a later hook
// replaces the earlier one instead of joining it.
TEST_F(HookTest, ReplacedHookAndHookWithoutStateAreDropped) {
    std::atomic<int> first{0}, second{0};
    tray::set_before_quit_hook(app, [&](const fw::App&) { ++first; });  // no state yet: dropped
    install_state();
    tray::run_before_quit_hook(app, true);
    tray::set_before_quit_hook(app, [&](const fw::App&) { ++first; });
    tray::set_before_quit_hook(app, [&](const fw::App&) { ++second; });
    tray::run_before_quit_hook(app, true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(HookTest, QuitRunsHookThenExitSequenceOnUiThread) {
    install_state();
    auto window = add_window();
    fw::TrayOptions options;
    options.id = "main-tray";
    ASSERT_TRUE(app.create_tray(options));
    std::string hook_thread;
    tray::set_before_quit_hook(app, [&](const fw::App&) {
        hook_thread = thread_name();
        EXPECT_TRUE(app.state<tray::QuittingFlag>().value);
    });
    tray::quit_application(app);
    EXPECT_TRUE(app.state<tray::QuittingFlag>().value) << "set before anything else happens";
    // The hook has finished by the time the exit work is posted, so hook_thread can be read from
    // here on. The posted work itself does not run until drain().
    ASSERT_TRUE(platform->wait_for_posts(1, 10s));
    EXPECT_EQ(hook_thread, "before-quit");
    EXPECT_EQ(signalled_in_time, std::vector<bool>{true}) << "a quick hook does not hold the quit back";
    EXPECT_FALSE(window->destroyed) << "the exit sequence runs on the UI thread";
    platform->drain();
    EXPECT_TRUE(window->destroyed);
    EXPECT_FALSE(platform->fake_tray("main-tray")->visible);
    EXPECT_EQ(platform->exit_requests, std::vector<int>{0});
}

TEST_F(HookTest, SlowHookDelaysQuitByTheWaitOnly) {
    install_state();
    auto window = add_window();
    real_wait = false;  // the 5-second wait runs out at once
    // A promise, not std::latch: libstdc++'s atomic waits can miss their wake-up with mingw's threads.
    std::promise<void> release;
    // The hook captures its own copy of the future, and the test keeps the promise to decide when
    // the hook may end.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> hook_finished{false};
    tray::set_before_quit_hook(app, [&, released](const fw::App&) {
        released.wait();  // a hook that would take 10 seconds
        hook_finished = true;
    });
    tray::quit_application(app);
    ASSERT_TRUE(platform->wait_for_posts(1, 10s));
    platform->drain();
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(platform->exit_requests, std::vector<int>{0});
    EXPECT_EQ(waits, std::vector<long>{5000});
    EXPECT_FALSE(hook_finished) << "the hook is left to run on";
    release.set_value();
    // This wait also keeps hook_finished, which the hook captured by reference, alive until the
    // hook has written to it.
    EXPECT_TRUE(eventually([&] { return hook_finished.load(); }));
}

TEST_F(HookTest, QuitWithoutEventLoopRunsExitOnQuitThread) {
    install_state();
    auto window = add_window();
    // With posts refused, the exit sequence cannot reach the UI thread and runs on the "quit"
    // thread instead. No drain() is needed, but the test has to poll for the result.
    platform->accept_posts = false;
    std::string exiting_thread;
    platform->hooks.run_event = [&](fw::RunEvent&) { exiting_thread = thread_name(); };
    tray::quit_application(app);
    EXPECT_TRUE(eventually([&] {
        // The quit thread adds to exit_requests while this loop reads it, hence the lock.
        std::lock_guard guard(platform->lock);
        return !platform->exit_requests.empty();
    }));
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(exiting_thread, "quit");
}

}  // namespace
