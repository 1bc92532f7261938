#include <gmock/gmock.h>

#include "framework/system/file_ops.h"
#include "service_base/cookie_state.h"
#include "service_base/cookie_store.h"
#include "service_base/service_host.h"
#include "tests/unit/service_base/cookie_fixture.h"
#include "tray_base/runtime.h"

namespace {

using namespace cookie_test;
using std::chrono::milliseconds;
using svc::StoredCookie;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kAuth = "X-NIMBO-WEBAUTH-TOKEN";
const std::string kStart = "https://www.nimbo.com/reminders";

// Returns only lines ended by a newline; an unfinished last line is dropped, so "a\nb\n" gives two
// entries and "a\nb" gives one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Threads started through the tray shell's runtime are captured here and run when the test says so.
struct CapturedThreads {
    std::vector<std::pair<std::string, std::function<void()>>> started;
    bool refuse = false;
    // The hook keeps a pointer to this object, so the object must stay where it is and alive while
    // code under test may start threads. The destructor takes the hook out again.
    CapturedThreads() {
        tray::runtime::set_hooks({.sleep = {}, .wait = {}, .start_thread = [this](const std::string& name, auto body) {
                                      if (refuse) return false;
                                      started.emplace_back(name, std::move(body));
                                      return true;
                                  }});
    }
    ~CapturedThreads() { tray::runtime::set_hooks({}); }
};

using RestoreThread = CookieFixture;

TEST_F(RestoreThread, WaitsThroughAllTenDelaysWhenTheWebViewNeverBecomesReady) {
    write_store({StoredCookie{"", kAuth, "t", ".nimbo.com", "/", true, true, kLater, "lax"}});
    window->fail_op("add_cookies", "web view not ready");

    ::testing::internal::CaptureStderr();
    svc::restore_then_navigate(test.app, window, kStart, clock);
    auto lines = lines_of(::testing::internal::GetCapturedStderr());

    // The first attempt goes at once; each retry waits its delay, about 31 seconds in all.
    const std::vector<milliseconds> waits = {milliseconds(100),  milliseconds(200),  milliseconds(400),
                                             milliseconds(800),  milliseconds(1600), milliseconds(3200),
                                             milliseconds(5000), milliseconds(8000), milliseconds(12000)};
    EXPECT_EQ(recorder.sleeps, waits);
    ASSERT_EQ(lines.size(), 10u);
    for (const auto& line : lines) EXPECT_EQ(line, "[cookies] restore retry: cookie set wait: web view not ready");
    EXPECT_THAT(window->navigations_snapshot(), ElementsAre(kStart)) << "the service is loaded anyway";
}

TEST_F(RestoreThread, StopsRetryingOnceTheCookiesGoIn) {
    write_store({StoredCookie{"", kAuth, "t", ".nimbo.com", "/", true, true, kLater, "lax"}});
    window->fail_op("add_cookies", "web view not ready");
    recorder.on_sleep = [&](std::size_t count) {
        // The failure goes away during the third sleep, so attempts one to three fail and the
        // fourth succeeds. That gives the retry delays 100, 200 and 400; the closing 300 is a
        // pause after the success and not a retry delay.
        if (count == 3) {
            std::lock_guard guard(window->lock);
            window->failing_ops.clear();
        }
    };
    ::testing::internal::CaptureStderr();
    svc::restore_then_navigate(test.app, window, kStart, clock);
    auto lines = lines_of(::testing::internal::GetCapturedStderr());

    EXPECT_THAT(recorder.sleeps,
                ElementsAre(milliseconds(100), milliseconds(200), milliseconds(400), milliseconds(300)));
    EXPECT_THAT(lines,
                ElementsAre("[cookies] restore retry: cookie set wait: web view not ready",
                            "[cookies] restore retry: cookie set wait: web view not ready",
                            "[cookies] restore retry: cookie set wait: web view not ready",
                            "[cookies] applied 1 cookies from disk", "[cookies] restored persisted Nimbo cookies"));
    EXPECT_EQ(window->cookie_jar_snapshot().size(), 1u);
    EXPECT_THAT(window->navigations_snapshot(), ElementsAre(kStart));
}

TEST_F(RestoreThread, NavigatesAtOnceWhenThereIsNothingToRestore) {
    // With navigation failing as well, the log shows that a missing store is neither retried nor
    // an error, and that the failed navigation is only reported.
    window->fail_op("navigate", "gone");
    ::testing::internal::CaptureStderr();
    svc::restore_then_navigate(test.app, window, kStart, clock);
    EXPECT_THAT(lines_of(::testing::internal::GetCapturedStderr()),
                ElementsAre("[cookies] no persisted cookies", "[cookies] navigate after restore: gone"));
    EXPECT_THAT(recorder.sleeps, IsEmpty()) << "nothing waits before the first attempt";
}

TEST_F(RestoreThread, StartsOneUnnamedThread) {
    CapturedThreads threads;
    svc::start_cookie_restore(test.app, window, kStart);
    ASSERT_EQ(threads.started.size(), 1u);
    EXPECT_EQ(threads.started[0].first, "");
}

// Thrown from on_sleep to leave the poll, which would otherwise go on; run_cookie_poll lets it
// through.
struct StopPoll {};

TEST_F(RestoreThread, ThePollWritesChangesAndPausesWhileTheApplicationIsQuitting) {
    auto quitting = register_quitting_flag();
    window->set_cookie_jar({live(kAuth, "t1", ".nimbo.com")});
    bool rewritten_unchanged = true;
    std::string while_quitting;
    recorder.on_sleep = [&](std::size_t count) {
        if (count == 2) fs::remove(store_path());
        if (count == 3) {
            rewritten_unchanged = store_exists();
            window->set_cookie_jar({live(kAuth, "t2", ".nimbo.com")});
        }
        if (count == 4) window->fail_op("cookies", "engine gone");
        if (count == 5) {
            // An update install sets the flag for its install...
            quitting->value = true;
            std::lock_guard guard(window->lock);
            window->failing_ops.clear();
            window->jar = {live(kAuth, "t3", ".nimbo.com")};
        }
        if (count == 6) {
            // ...and clears it again when the install fails: the poll goes on.
            while_quitting = store_text();
            quitting->value = false;
        }
        if (count == 7) {
            // A quit begun while the poll reads the cookies destroys the window under the call: not reported.
            window->fail_op("cookies", "window is destroyed");
            window->after_cookie_call = [&](const std::string&) { quitting->value = true; };
        }
        if (count == 8) throw StopPoll{};
    };
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(svc::run_cookie_poll(test.app, window, clock), StopPoll);
    auto logged = ::testing::internal::GetCapturedStderr();

    window->after_cookie_call = nullptr;
    EXPECT_EQ(recorder.sleeps, std::vector<milliseconds>(8, milliseconds(5000)));
    // Written at the first turn, not at the second (unchanged), again at the third (a value changed).
    EXPECT_FALSE(rewritten_unchanged);
    EXPECT_EQ(while_quitting, *svc::cookies_to_json(captured({live(kAuth, "t2", ".nimbo.com")})))
        << "nothing is written while quitting";
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live(kAuth, "t3", ".nimbo.com")})))
        << "written again once the flag is cleared";
    EXPECT_EQ(logged, "[cookies] poll: cookies(): engine gone; cookies.json kept as last written\n");
}

using ExitFlush = CookieFixture;

TEST_F(ExitFlush, HoldsTheFirstExitUntilTheStoreIsWritten) {
    CapturedThreads threads;
    auto quitting = register_quitting_flag();
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    test.platform->hooks.run_event = [&](fw::RunEvent& event) { svc::handle_exit_request(test.app, event); };

    test.app.exit(3);
    EXPECT_THAT(test.platform->held_exits, ElementsAre(3));
    ASSERT_EQ(threads.started.size(), 1u);
    EXPECT_EQ(threads.started[0].first, "exit-persist");
    EXPECT_FALSE(store_exists());

    // A second request while the flush runs exits at once.
    test.app.exit(4);
    EXPECT_THAT(test.platform->exit_requests, ElementsAre(4));

    threads.started[0].second();
    EXPECT_TRUE(quitting->value.load());
    EXPECT_TRUE(store_exists());
    // The flush ends with an exit request of its own, with code 0 and not the held 3. That one is
    // neither held nor answered with a second flush, or the application could not end.
    EXPECT_THAT(test.platform->exit_requests, ElementsAre(4, 0));
    EXPECT_EQ(threads.started.size(), 1u);
}

TEST_F(ExitFlush, LetsTheExitProceedWhenAlreadyQuitting) {
    CapturedThreads threads;
    // With the flag set beforehand the request counts as part of a running shutdown: it passes
    // with its code, and no flush is started.
    register_quitting_flag()->value = true;
    test.platform->hooks.run_event = [&](fw::RunEvent& event) { svc::handle_exit_request(test.app, event); };
    test.app.exit(0);
    EXPECT_THAT(test.platform->exit_requests, ElementsAre(0));
    EXPECT_TRUE(threads.started.empty());
}

// The exit request arrives on the UI thread, where the web view refuses cookie calls: without a thread of its
// own the flush is handed to the cookie poll, which writes the store at its next turn and then exits.
TEST_F(ExitFlush, HandsTheFlushToTheCookiePollWhenNoThreadCanStart) {
    CapturedThreads threads;
    threads.refuse = true;
    register_quitting_flag();
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    test.platform->hooks.run_event = [&](fw::RunEvent& event) { svc::handle_exit_request(test.app, event); };

    ::testing::internal::CaptureStderr();
    test.app.post([&] { test.app.exit(0); });
    test.platform->drain();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[cookies] exit flush: no thread of its own; the cookie poll writes the store and exits\n");
    EXPECT_THAT(test.platform->held_exits, ElementsAre(0));
    EXPECT_FALSE(store_exists());

    // The poll's next turn (it is a worker thread; here the test plays it). It ends after the flush; a poll that
    // went on would be stopped after a few turns.
    recorder.on_sleep = [](std::size_t count) {
        if (count > 3) throw StopPoll{};
    };
    // Returning without StopPoll shows that the poll ended by itself within three sleeps, after
    // writing the store, setting the flag and asking for the exit.
    EXPECT_NO_THROW(svc::run_cookie_poll(test.app, window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live(kAuth, "t", ".nimbo.com")})));
    EXPECT_THAT(test.platform->exit_requests, ElementsAre(0));
    EXPECT_TRUE(test.app.state<tray::QuittingFlag>().value.load());
}

TEST_F(ExitFlush, LetsTheExitProceedWhenNoThreadCanStartAndThereIsNoWindow) {
    CapturedThreads threads;
    threads.refuse = true;
    register_quitting_flag();
    // Without a window there is nothing the poll could read either, so holding the exit would
    // leave the application running with no one to end it.
    test.platform->remove_window("main");
    test.platform->hooks.run_event = [&](fw::RunEvent& event) { svc::handle_exit_request(test.app, event); };
    test.app.post([&] { test.app.exit(0); });
    test.platform->drain();
    EXPECT_THAT(test.platform->exit_requests, ElementsAre(0));
    EXPECT_TRUE(test.platform->held_exits.empty());
}

TEST_F(ExitFlush, PersistOnExitLogsFailuresAndKeepsTheStore) {
    write_store(captured({live("region", "eu", ".nimbo.com")}));
    auto before = store_text();
    window->fail_op("cookies", "engine gone");
    ::testing::internal::CaptureStderr();
    svc::persist_on_exit(test.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[cookies] persist: cookies(): engine gone; cookies.json kept as last written\n");
    EXPECT_EQ(store_text(), before);

    test.platform->remove_window("main");
    ::testing::internal::CaptureStderr();
    svc::persist_on_exit(test.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

using SignOut = CookieFixture;

TEST_F(SignOut, EmptiesTheStoreClearsThePreferenceAndReturnsToTheStartUrl) {
    auto tray_state = register_tray_state();
    tray_state->settings.extra["nimboHost"] = "www.nimbo.com.cn";
    ASSERT_TRUE(svc::initial_start_url(test.app, kStart));
    std::vector<fw::Cookie> jar = {live(kAuth, "t", ".nimbo.com"), live("id", "i", "auth.nimboid.com"),
                                   live("other", "o", "example.com"), live("nodomain", "n", std::nullopt)};
    // The store begins signed in, a state that persist_cookies would not replace with an empty
    // set; sign-out has to write its empty list regardless.
    write_store(captured(jar));
    window->set_cookie_jar(jar);

    svc::sign_out_now(test.app, *window, "https://www.nimbo.com.cn/reminders", clock);

    auto calls = window->calls_snapshot();
    // Only the first five calls are compared. The cookies are read first to learn which to delete;
    // the ones for example.com and without a domain are not deleted by name, and the start page is
    // loaded only after the browsing data has been cleared, so it opens signed out.
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 5),
                ElementsAre("cookies", "delete_cookie:" + kAuth, "delete_cookie:id", "clear_browsing_data",
                            "navigate:https://www.nimbo.com.cn/reminders"));
    EXPECT_EQ(store_text(), "[]");
    EXPECT_OWNER_ONLY(store_path(), 0600u);
    EXPECT_THAT(recorder.sleeps, ElementsAre(milliseconds(50)));
    {
        std::lock_guard guard(tray_state->settings_lock);
        EXPECT_FALSE(tray_state->settings.extra.contains("nimboHost"));
    }
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");
    test.platform->drain();
    EXPECT_TRUE(window->visible) << "the window is shown";

    // The signed-out set now counts as written; a later sign-in is written again.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), "[]");
    window->set_cookie_jar({live(kAuth, "new", ".nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_NE(store_text(), "[]");
}

TEST_F(SignOut, LogsEachFailureAndStillNavigatesAndShows) {
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    window->fail_op("delete_cookie", "locked");
    window->fail_op("clear_browsing_data", "busy");
    window->fail_op("navigate", "gone");
    // A plain file in the folder's place makes writing the store fail while its folder is being
    // made, so together with the three failing operations four stages of the sign-out report a
    // failure, one line apiece.
    std::ofstream(root / "test.app") << "a file where the folder belongs";

    ::testing::internal::CaptureStderr();
    svc::sign_out_now(test.app, *window, kStart, clock);
    auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[cookies] delete failed: locked");
    EXPECT_EQ(lines[1], "[cookies] clear browsing data: busy");
    EXPECT_EQ(lines[2].rfind("[cookies] sign out: mkdir: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "[cookies] navigate after sign out: gone");
    // The busy flag must fall even on this path; if it stayed set, later persists would do nothing
    // without an error.
    EXPECT_FALSE(svc::cookie_store_state(test.app).restore_busy.load());
    test.platform->drain();
    EXPECT_TRUE(window->visible);
}

TEST_F(SignOut, RunsOnItsOwnThreadAndOnlyWithAMainWindow) {
    CapturedThreads threads;
    svc::sign_out(test.app, kStart);
    ASSERT_EQ(threads.started.size(), 1u);

    test.platform->remove_window("main");
    svc::sign_out(test.app, kStart);
    EXPECT_EQ(threads.started.size(), 1u);
}

}  // namespace

TEST_F(RestoreThread, StartRemovesTheTemporariesOfKilledPersistsOnly) {
    const fs::path folder = store_path().parent_path();
    fs::create_directories(folder);
    const std::string own = "cookies.tmp." + std::to_string(fw::files::process_id());
    // The rule under test is the prefix followed by a number that is not this process's own id.
    // The own temporary may belong to a write in progress; notes and the bare prefix have no
    // number, and the two .json files lack the prefix.
    for (const std::string name : {"cookies.tmp.12345", "cookies.tmp.1", own.c_str(), "cookies.tmp.notes",
                                   "cookies.tmp.", "cookies.json", "settings.json"})
        std::ofstream(folder / name) << "x";
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    };
    // Everything but the two temporaries of other processes stays ("cookies.tmp." is stored as "cookies.tmp" on
    // Windows, which drops a trailing dot: either way it is no process's temporary).
    auto expected = listing();
    std::erase_if(expected,
                  [](const std::string& name) { return name == "cookies.tmp.12345" || name == "cookies.tmp.1"; });
    // Seven files were made and two are expected to go; the count also shows that all of them were
    // really created.
    ASSERT_EQ(expected.size(), 5u);

    svc::remove_stale_cookie_temporaries(test.app);
    EXPECT_EQ(listing(), expected);
}
