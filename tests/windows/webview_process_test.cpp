// The engine's processes ending under the page, against the stand-in runtime: the page is loaded again (at once,
// then after growing waits), the engine is started again when its browser process went, helpers and frames that
// end leave the page alone, and a window that goes away loads nothing more.
#include <WebView2.h>

#include "tests/windows/webview_harness.h"

namespace {

using namespace wv2_test;

constexpr const char* kService = "https://www.nimbo.com/reminders";

// Matches by prefix, so a line counts whatever follows the given text.
long count_lines(const std::vector<std::string>& log, const std::string& prefix) {
    long count = 0;
    for (const auto& line : log) count += line.starts_with(prefix) ? 1 : 0;
    return count;
}

// Pumps until `done` holds or `deadline` has passed (a generous one: only a broken backend reaches it).
template <class Done>
bool pump_until(Harness& ui, Done done, std::chrono::milliseconds deadline = 20s) {
    // `done` is asked before the clock and before any pumping, so a condition that already holds
    // returns true at once. A `done` that is always false turns this into pumping for a fixed
    // time; those callers ignore the false it returns.
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ui.pump();
        ::Sleep(5);
    }
    return true;
}

// A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test too.
void open_on_the_service(Harness& ui) {
    ASSERT_NO_FATAL_FAILURE(ui.open());
    ASSERT_TRUE(ui.window->navigate(kService));
    ui.pump();
    ASSERT_EQ(ui.window->url(), kService) << joined(standin_log());
}

long service_navigations() { return count_lines(standin_log(), std::string("Navigate ") + kService); }

TEST(Wv2ProcessFailed, TheTopFramesRenderProcessEndingLoadsThePageAgainAtOnceThenAfterAWait) {
    for (int kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                     COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}) {
        SCOPED_TRACE(kind);
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(open_on_the_service(ui));
        const std::string what = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED
                                     ? "[webview2] the page's render process exited; loading the page again"
                                     : "[webview2] the page's render process does not respond; loading the page again";

        // The capture ends before the ASSERT on the result: a failed ASSERT returns from the test,
        // and googletest allows only one stderr capture at a time.
        testing::internal::CaptureStderr();
        standin_process_failed(kind);
        bool reloaded = pump_until(ui, [] { return service_navigations() == 2; });
        std::string first = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reloaded) << joined(standin_log());
        EXPECT_EQ(first, what + "\n");
        EXPECT_GE(find_line(standin_log(), "Loaded " + std::string(kService)), 0);

        // Failing again right after: the wait is two seconds, and the hung page's repeated reports while it waits
        // change nothing.
        testing::internal::CaptureStderr();
        // Taken before the report, so the measured time includes the whole wait.
        auto failed_at = std::chrono::steady_clock::now();
        standin_process_failed(kind);
        standin_process_failed(kind);
        reloaded = pump_until(ui, [] { return service_navigations() == 3; });
        auto waited = std::chrono::steady_clock::now() - failed_at;
        std::string second = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(reloaded) << joined(standin_log());
        EXPECT_EQ(second, what + " in 2 s\n");
        // The 100 ms below two seconds leave room for timer granularity.
        EXPECT_GE(waited, 1900ms);
        // One more pump, so that a second reload queued by the repeated report would show up as a
        // fourth navigation.
        ui.pump();
        EXPECT_EQ(service_navigations(), 3) << joined(standin_log());
    }
}

TEST(Wv2ProcessFailed, FramesAndHelpersThatEndLeaveThePageAlone) {
    // The number in a helper's message is the value of its enum constant: 6 for the GPU process, 4
    // for a utility process.
    const std::vector<std::pair<int, std::string>> cases = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
         "[webview2] a frame's render process exited; the page goes on\n"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
         "[webview2] a helper process of the engine exited (kind 6)\n"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
         "[webview2] a helper process of the engine exited (kind 4)\n"},
    };
    for (const auto& [kind, line] : cases) {
        SCOPED_TRACE(kind);
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(open_on_the_service(ui));
        testing::internal::CaptureStderr();
        standin_process_failed(kind);
        ui.pump();
        // Gives an immediate reload time to reach the log.
        pump_until(ui, [] { return false; }, 100ms);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(service_navigations(), 1) << joined(standin_log());
        // A page can be loaded again by a reload as well as by a navigation, so both are ruled
        // out.
        EXPECT_EQ(count_lines(standin_log(), "Reload"), 0);
    }
}

TEST(Wv2ProcessFailed, ABrowserProcessThatExitedStartsTheWebViewAgainOnTheLostPage) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(open_on_the_service(ui));
    ASSERT_EQ(count_lines(standin_log(), "CreateCoreWebView2EnvironmentWithOptions"), 1);

    testing::internal::CaptureStderr();
    standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // Delivers the failure first, so that the script below falls between the two engines.
    ui.pump();
    // Meanwhile the window's calls wait for the new engine instead of reaching the closed one.
    (void)ui.window->eval("/*meanwhile*/ 1;");
    bool back = pump_until(ui, [] { return service_navigations() == 2; });
    std::string said = testing::internal::GetCapturedStderr();
    // One copy of the log, so that the positions compared below all refer to the same lines.
    auto log = standin_log();
    ASSERT_TRUE(back) << joined(log);
    EXPECT_EQ(said, "[webview2] the engine's browser process exited; starting the web view again in 2 s\n");
    EXPECT_TRUE(ui.failures.empty());

    // A second engine, started as the first (settings, scripts, the loading page), then the lost page.
    long failed = find_line(log, "ProcessFailed 0");
    // Were the failure not in the log, `failed` would be -1, which becomes the largest size_t: the
    // loop would not run and the ASSERT_GT below would fail on -1 against -1.
    long environment = -1;
    for (std::size_t i = failed; i < log.size(); ++i)
        if (log[i].starts_with("CreateCoreWebView2EnvironmentWithOptions")) environment = static_cast<long>(i);
    // Must be fatal, because `environment` is the start index of the next loop.
    ASSERT_GT(environment, failed) << joined(log);
    long loading = -1, service = -1;
    // Keeps the first match of each after the new environment. One that is missing stays -1 and
    // fails the order check below.
    for (std::size_t i = environment; i < log.size(); ++i) {
        if (loading < 0 && log[i] == "Navigate https://app.localhost/index.html") loading = static_cast<long>(i);
        if (service < 0 && log[i] == std::string("Navigate ") + kService) service = static_cast<long>(i);
    }
    EXPECT_GT(loading, environment) << joined(log);
    EXPECT_GT(service, loading) << joined(log);
    // The script has to come after the new environment, which shows that it was held and not
    // dropped.
    EXPECT_GE(find_line(log, "ExecuteScript /*meanwhile*/"), environment) << joined(log);
    EXPECT_EQ(count_lines(log, "not implemented"), 0) << joined(log);
    EXPECT_EQ(ui.window->url(), kService);
}

TEST(Wv2ProcessFailed, AProgramThatIsEndingLoadsNothingAgain) {
    // In one case a reload is already waiting when the program starts to exit and must be dropped;
    // in the other the failure arrives during the exit and must not even be reported.
    for (bool during_the_wait : {false, true}) {
        SCOPED_TRACE(during_the_wait ? "the exit came during the wait" : "the exit came first");
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(open_on_the_service(ui));
        if (during_the_wait) {
            // The first failure is used up by the immediate reload; only the second one leaves a
            // reload waiting.
            standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            ASSERT_TRUE(pump_until(ui, [] { return service_navigations() == 2; }));
            standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            ui.pump();
            ui.exiting = true;
        } else {
            ui.exiting = true;
            testing::internal::CaptureStderr();
            standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            ui.pump();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
        long before = service_navigations();
        // Outlasts the two-second wait, so a reload that was not dropped would be counted.
        pump_until(ui, [] { return false; }, 2500ms);
        EXPECT_EQ(service_navigations(), before) << joined(standin_log());
        EXPECT_EQ(count_lines(standin_log(), "CreateCoreWebView2EnvironmentWithOptions"), 1);
    }
}

TEST(Wv2ProcessFailed, AWindowDestroyedWhileAReloadWaitsLoadsNothingMore) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(open_on_the_service(ui));
    standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    ASSERT_TRUE(pump_until(ui, [] { return service_navigations() == 2; }));
    standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    ui.pump();
    // The harness goes on pumping without its window, so a wait that survived the window would
    // still run out within the 2.5 seconds below. The expected 2 are the opening navigation and
    // the immediate reload.
    ASSERT_TRUE(ui.window->destroy());
    ui.window.reset();
    pump_until(ui, [] { return false; }, 2500ms);
    EXPECT_EQ(service_navigations(), 2) << joined(standin_log());
}

}  // namespace
