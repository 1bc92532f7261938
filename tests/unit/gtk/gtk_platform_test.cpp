// The GTK platform on a real display and a private session bus: posting, the run loop's exits, single instance.
#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "framework/gtk/services/gtk_single_instance.h"
#include "framework/platform.h"
#include "tests/unit/gtk/gtk_desktop_env.h"

namespace {

using gtk_test::pump_until;

// Checks the platform in two ways: inside the test process, by turning the GLib main loop with
// pump_until, and in child processes for whatever ends a process. run_self starts this same
// executable with a role in its environment; child_started sees the role during static
// initialisation and calls run_child, so a child never reaches main or GoogleTest. The parent then
// compares the child's exit code and, for the exit tests, its exact stderr text. Children inherit
// the display and the bus address that DesktopEnvironment set, so a second launch meets the first
// one on the same private bus.
constexpr const char* kChildRole = "NIMBO_GTK_TEST_CHILD";
// Shared by the claim in the test process and the claim in the child: with two different
// identifiers the second launch would not meet the first.
constexpr const char* kIdentifier = "com.nimbo.reminders.test";

fw::AppConfig test_config() {
    fw::AppConfig config;
    config.product_name = "Nimbo Test";
    config.identifier = kIdentifier;
    return config;
}

// Child processes of the tests below: the same executable, started with a role, ends before main().
[[noreturn]] void run_child(const std::string& role) {
    if (role == "claim") {
        // No callback is passed, since this process is expected to hand its arguments over and not
        // to receive any. The test compares these two arguments word for word.
        auto claim = fw::gtk::claim_single_instance(kIdentifier, {"nimbo", "--from-second"}, nullptr);
        // The exit code carries the role back to the parent: 0 for handed over, 3 for primary, 4
        // for anything else. _exit leaves without running static destructors, which suits a
        // process that is still in its static initialisation.
        _exit(claim.role == fw::gtk::InstanceRole::handed_over ? 0
              : claim.role == fw::gtk::InstanceRole::primary   ? 3
                                                               : 4);
    }
    auto platform = fw::make_platform(test_config());
    fw::PlatformHooks hooks;
    if (role == "setup-fails") {
        hooks.setup = [] { return fw::Result<>(fw::fail("no settings folder")); };
    } else if (role == "setup-throws") {
        // The return type is spelled out because a body that only throws would be deduced as
        // returning void.
        hooks.setup = []() -> fw::Result<> { throw std::runtime_error("settings unreadable"); };
    } else if (role == "signal") {
        // The first exit request (SIGTERM) is held back; a request from another thread then ends with its code.
        auto* raw = platform.get();
        // The signal is raised from setup, so it arrives once run is under way and has to come out
        // as an exit request with code 0.
        hooks.setup = [] {
            std::raise(SIGTERM);
            return fw::Result<>{};
        };
        // `held` lives in the lambda and is kept between calls, hence `mutable`. The first request
        // sets it and is prevented; the second finds it set, returns without preventing, and the
        // process ends with 7.
        hooks.run_event = [raw, held = false](fw::RunEvent& event) mutable {
            if (event.kind != fw::RunEvent::Kind::exit_requested) return;
            std::fprintf(stderr, "exit requested with %d\n", event.code);
            if (held) return;
            held = true;
            event.prevent_exit();
            // The raw pointer stays valid in the detached thread because run does not return, so
            // `platform` is not destroyed before the process ends.
            std::thread([raw] { raw->request_exit(7); }).detach();
        };
    }
    platform->run(std::move(hooks));
    std::abort();  // run never returns
}

// Initialised before main, so a child takes its role here and starts no display or bus of its own.
// In the normal test run the variable is unset and this is just false.
const bool child_started = [] {
    if (const char* role = std::getenv(kChildRole)) run_child(role);
    return false;
}();

struct ChildResult {
    int code = -1;
    std::string err;
};

// Runs this executable in the given role and returns its exit code and stderr. It turns the main
// loop while it waits instead of blocking, because in the claim test this very process is the
// primary instance that has to receive the child's hand-over.
ChildResult run_self(const std::string& role) {
    gchar* argv[] = {g_strdup("/proc/self/exe"), nullptr};
    // g_environ_setenv takes over the array from g_get_environ and returns the one to free. The
    // copy is made at the time of the call, so variables a test set just before reach the child,
    // while the role itself never enters the parent's environment.
    gchar** envp = g_environ_setenv(g_get_environ(), kChildRole, role.c_str(), TRUE);
    GPid pid = 0;
    int err_fd = -1;
    GError* error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself and the watch below could
    // not get its exit status.
    bool ok = g_spawn_async_with_pipes(nullptr, argv, envp, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                       &pid, nullptr, nullptr, &err_fd, &error);
    g_strfreev(envp);
    g_free(argv[0]);
    if (!ok) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    ChildResult result;
    std::atomic<bool> done = false;
    // A normal exit gives its own code and a signal gives 128 plus its number, as in a shell: a
    // child ended by abort (SIGABRT, 6) shows as 134 and cannot be mistaken for an expected 101 or
    // 7. The callback owns the pair and frees it.
    g_child_watch_add(pid, [](GPid, gint status, gpointer data) {
        auto* pair = static_cast<std::pair<ChildResult*, std::atomic<bool>*>*>(data);
        pair->first->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        *pair->second = true;
        delete pair;
    }, new std::pair<ChildResult*, std::atomic<bool>*>(&result, &done));
    EXPECT_TRUE(pump_until([&] { return done.load(); }, std::chrono::seconds(20)));
    char buffer[512];
    ssize_t n;
    while ((n = read(err_fd, buffer, sizeof buffer)) > 0) result.err.append(buffer, std::size_t(n));
    // The loop above stops at end of file, which comes once the child's end of the pipe is closed.
    close(err_fd);
    return result;
}

TEST(GtkPlatform, PostedTaskFromABackgroundThreadRunsOnTheUiThread) {
    auto platform = fw::make_platform(test_config());
    auto ui = std::this_thread::get_id();
    std::atomic<bool> ran = false;
    std::thread::id ran_on;
    bool on_ui_from_task = false;
    bool accepted = false;
    // Starts as the opposite of the expected value, like the two flags above, so a check passes
    // only if the worker or the task really wrote it.
    bool on_ui_from_worker = true;
    std::thread worker([&] {
        on_ui_from_worker = platform->is_ui_thread();
        accepted = platform->post([&] {
            ran_on = std::this_thread::get_id();
            on_ui_from_task = platform->is_ui_thread();
            ran = true;
        });
    });
    // The worker has ended before the loop is first turned, so the task must outlive the thread
    // that posted it.
    worker.join();
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(on_ui_from_worker);
    ASSERT_TRUE(pump_until([&] { return ran.load(); }));
    EXPECT_EQ(ran_on, ui);
    EXPECT_TRUE(on_ui_from_task);
}

TEST(GtkPlatform, PostedTasksRunInOrderAndNeverInsideThePostCall) {
    auto platform = fw::make_platform(test_config());
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) platform->post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());  // deferred even when posted from the UI thread itself
    ASSERT_TRUE(pump_until([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(GtkPlatform, FailedSetupEndsWithCode101AndOneLine) {
    auto result = run_self("setup-fails");
    EXPECT_EQ(result.code, 101);
    EXPECT_EQ(result.err, "error while running application: no settings folder\n");
}

TEST(GtkPlatform, ThrowingSetupEndsWithCode101AndOneLine) {
    auto result = run_self("setup-throws");
    EXPECT_EQ(result.code, 101);
    EXPECT_EQ(result.err, "error while running application: unexpected error: settings unreadable\n");
}

TEST(GtkPlatform, ATakenWindowLabelOrTrayIdIsRefused) {
    auto platform = fw::make_platform(test_config());
    // The process id keeps test programs that run at the same time out of each other's profile
    // folder.
    auto data = std::filesystem::temp_directory_path() / ("gtk-platform-" + std::to_string(getpid()));
    fw::WindowOptions window;
    window.label = "main";
    window.url = "about:blank";
    window.visible = false;
    window.data_directory = data;
    auto first = platform->create_window(window);
    ASSERT_TRUE(first) << first.error();
    auto again = platform->create_window(window);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window labelled \"main\" exists already");
    // The refused call must leave no half-made second window behind.
    EXPECT_EQ(platform->windows().size(), 1u);

    fw::TrayOptions tray;
    tray.id = "main-tray";
    tray.icon = {1, 1, {0, 0, 0, 255}};
    tray.menu = {{fw::MenuItem::Kind::item, "quit", "Quit", true, false}};
    auto icon = platform->create_tray(tray);
    ASSERT_TRUE(icon) << icon.error();
    auto icon_again = platform->create_tray(tray);
    ASSERT_FALSE(icon_again);
    EXPECT_EQ(icon_again.error(), "a tray icon with the id \"main-tray\" exists already");
    // The lookup still yields the first icon, so the refused one did not replace it.
    EXPECT_EQ(platform->tray("main-tray"), *icon);

    ASSERT_TRUE((*first)->destroy());
    // The platform may need turns of the loop to let go of a destroyed window, so its list is
    // polled before the lookup by label.
    pump_until([&] { return platform->windows().empty(); });
    EXPECT_EQ(platform->window("main"), nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
}

TEST(GtkPlatform, ExitRequestsGoThroughTheRunEventAndMayBeHeldBack) {
    auto result = run_self("signal");
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.err, "exit requested with 0\nexit requested with 7\n");
}

// The activation token a launcher gave the later launch travels with the hand-over, so the running instance can
// come to the front with it on Wayland.
TEST(GtkPlatform, SecondLaunchHandsOverItsCommandLineAndTokenAndEnds) {
    std::vector<fw::gtk::SecondLaunch> received;
    // Takes the primary role in this process. The callback runs while the loop is turned, which
    // may already happen inside run_self.
    auto claim = fw::gtk::claim_single_instance(kIdentifier, {"first"}, [&](fw::gtk::SecondLaunch launch) {
        received.push_back(std::move(launch));
    });
    ASSERT_EQ(claim.role, fw::gtk::InstanceRole::primary) << claim.detail;

    struct Case {
        const char* activation_token;  // nullptr: unset
        const char* startup_id;
        std::string handed_over;
    };
    // XDG_ACTIVATION_TOKEN wins when both are set, DESKTOP_STARTUP_ID is used when the first is
    // unset, and with neither, or only an empty token, the handed-over token is empty.
    const Case cases[] = {
        {"wayland-token-1", "x11-id_TIME42", "wayland-token-1"},
        {nullptr, "x11-id_TIME42", "x11-id_TIME42"},
        {"", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        for (auto [name, value] : {std::pair{"XDG_ACTIVATION_TOKEN", c.activation_token},
                                   std::pair{"DESKTOP_STARTUP_ID", c.startup_id}}) {
            if (value)
                g_setenv(name, value, TRUE);
            else
                g_unsetenv(name);
        }
        // Counted before the child starts, because its launch can arrive while run_self is still
        // waiting for the child to end.
        auto before = received.size();
        auto second = run_self("claim");
        EXPECT_EQ(second.code, 0) << second.err;
        ASSERT_TRUE(pump_until([&] { return received.size() == before + 1; }));
        const auto& launch = received.back();
        EXPECT_EQ(launch.args, (std::vector<std::string>{"nimbo", "--from-second"}));
        // run_self gives the child no working directory of its own, so it inherits this one and
        // must report it.
        EXPECT_EQ(launch.cwd, std::filesystem::current_path().string());
        EXPECT_EQ(launch.activation_token, c.handed_over)
            << "XDG_ACTIVATION_TOKEN=" << (c.activation_token ? c.activation_token : "(unset)");
    }
    // Later tests in this process, and their children, must not inherit the last case's values.
    g_unsetenv("XDG_ACTIVATION_TOKEN");
    g_unsetenv("DESKTOP_STARTUP_ID");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new gtk_test::DesktopEnvironment);
    // GoogleTest owns the environment object added above and calls its SetUp here, before the
    // first test, and its TearDown after the last.
    return RUN_ALL_TESTS();
}
