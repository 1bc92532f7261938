/*
 * Checks how the main window's navigation handlers sort URLs and what they then do with them.
 * Plain tests run tables of URLs through the classifying functions; the Navigation tests drive the
 * handlers against a fake platform and look at the window, the opener, stderr and the cookie file.
 * A handler's effects arrive in stages: its return value at once, UI work after the platform's
 * drain(), background work after run_spawned(). Title bar actions need a press noted beforehand,
 * and links bound for the browser need recent user input. The start URL is read without an app
 * argument and moves when a service host is noted, so the fixture sets it again before each test.
 */
#include "service_base/navigation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "framework/system/file_ops.h"
#include "service_base/chrome_actions.h"
#include "service_base/chrome_presses.h"
#include "service_base/page_scripts.h"
#include "service_base/service_host.h"
#include "service_base/user_action_gates.h"
#include "tests/support/fake_platform.h"
#include "tray_base/state.h"

namespace fs = std::filesystem;
using svc::ChromeAction;
using svc::NewWindowRoute;

namespace {

// Its path lies below the root, which is what makes a return from the service's root page
// possible; tests move it to the .com.cn host and expect the same /reminders path there.
constexpr const char* kStartUrl = "https://www.nimbo.com/reminders";

// A jar holding this cookie stands for a signed-in user, and an empty jar for a signed-out one.
fw::Cookie auth_cookie() {
    fw::Cookie cookie;
    cookie.name = "X-NIMBO-WEBAUTH-TOKEN";
    cookie.value = "signed-in";
    cookie.domain = ".nimbo.com";
    cookie.path = "/";
    return cookie;
}

// The main window on the fake platform, a start URL, and a background that keeps the handlers' detached work
// until the test runs it (on a thread of its own, as the real detached threads do).
class Navigation : public ::testing::Test {
protected:
    // Runs before each test and leaves the start URL at kStartUrl whatever the previous test moved
    // it to. If the closing assertion fails, gtest skips the test body, so no test goes on with a
    // wrong start URL.
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's directory;
        // the removal after it clears what an aborted run with the same id left behind.
        data_root = fs::path(::testing::TempDir()) / ("navigation-" + std::to_string(fw::files::process_id()));
        fs::remove_all(data_root);
        test.platform->data_root = data_root;
        test.app.manage<fw::UrlOpener>(test.platform->opener);
        test.app.manage(std::make_shared<svc::ChromePresses>());
        handoffs = std::make_shared<svc::BrowserHandoffs>();
        // The browser allowance is measured on the fixture's own clock, so tests move time by
        // changing now instead of waiting.
        handoffs->now = [this] { return now; };
        test.app.manage(handoffs);
        fw::WindowOptions options;
        options.label = "main";
        window = std::make_shared<fw::fake::FakeWindow>(options);
        window->current_url = kStartUrl;
        // Handlers look the window up on the platform by its label, so it must be added before a
        // handler is called.
        test.platform->add_window(window);
        ASSERT_EQ(svc::initial_start_url(test.app, kStartUrl).value_or(""), kStartUrl);
        // Tasks are queued rather than started, which lets a test look at the state between the
        // handler's return and the background work, or change it there.
        background.spawn = [this](std::function<void()> task) { spawned.push_back(std::move(task)); };
        // The delay is recorded and not waited for, so tests stay fast and can still check how
        // long the code meant to wait.
        background.sleep = [this](std::chrono::milliseconds delay) { slept.push_back(delay); };
    }
    void TearDown() override { fs::remove_all(data_root); }
    // The user pressed a mouse button or key in the web view, as the backend reports it; time moves on past the
    // allowance of the press before.
    void user_input() {
        // Five seconds is well past the allowance of an earlier press, so each call counts as a
        // fresh press and not as part of the last one.
        now += std::chrono::seconds(5);
        std::lock_guard guard(window->lock);
        // The first value says that the backend can see input at all, the second when the last
        // input came. A backend that cannot see it reports false and no time.
        window->input = {true, now};
    }
    // The user pressed the title bar's button, as the host-world script reports it.
    void press(const char* action) { svc::note_chrome_press(test.app, std::string("chrome-press:") + action); }

    // Runs the queued tasks one after another in the order they were spawned. Each thread is
    // joined before the next starts, so their effects are complete and can be read without a race
    // when this returns.
    void run_spawned() {
        // The queue is emptied before the first task runs, so a task that spawns another adds to a
        // fresh queue instead of changing the vector being walked. Such a task waits for the next
        // call.
        auto tasks = std::move(spawned);
        spawned.clear();
        for (auto& task : tasks) std::thread(task).join();
    }

    fw::fake::TestApp test = fw::fake::make_test_app();
    fs::path data_root;
    std::shared_ptr<fw::fake::FakeWindow> window;
    svc::Background background;
    std::vector<std::function<void()>> spawned;
    // Written from the task threads without a lock, which works because run_spawned() has one of
    // them running at a time and joins it before the test reads the list.
    std::vector<std::chrono::milliseconds> slept;
    std::shared_ptr<svc::BrowserHandoffs> handoffs;
    // Starts at an arbitrary fixed point, one hour past the clock's epoch, and moves only when a
    // test adds to it.
    fw::InputClock::time_point now{std::chrono::hours(1)};
};

// Scheme and host play no part: the path segment right after the marker names the action, and
// segments behind it are ignored. For ".../close/extra" that segment is "close", while "closed" is
// a different segment and not a match by prefix.
TEST(ChromeActionPath, OnlyThePathCountsAndTheNameMustMatchExactly) {
    struct Case {
        const char* url;
        // No value means that the URL is an ordinary navigation and must not be cancelled as a
        // title bar action.
        std::optional<ChromeAction> action;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/__nimbo_win_chrome__/minimize", ChromeAction::minimize},
        {"https://anything.example.org/__nimbo_win_chrome__/refresh", ChromeAction::refresh},
        {"https://www.nimbo.com/__nimbo_win_chrome__/maximize/", ChromeAction::maximize},
        {"app://localhost/__nimbo_win_chrome__/close", ChromeAction::close},
        {"https://www.nimbo.com/reminders/__nimbo_win_chrome__/close/extra", ChromeAction::close},
        {"https://www.nimbo.com/__nimbo_win_chrome__/refresh?next=/__nimbo_win_chrome__/close#x",
         ChromeAction::refresh},
        {"https://www.nimbo.com/__nimbo_win_chrome__/Close", std::nullopt},
        {"https://www.nimbo.com/__nimbo_win_chrome__/reload", std::nullopt},
        {"https://www.nimbo.com/__nimbo_win_chrome__/closed", std::nullopt},
        {"https://www.nimbo.com/__nimbo_win_chrome__/", std::nullopt},
        {"https://www.nimbo.com/__nimbo_win_chrome__", std::nullopt},
        {"https://www.nimbo.com/__NIMBO_WIN_CHROME__/close", std::nullopt},
        // The first occurrence decides.
        {"https://www.nimbo.com/__nimbo_win_chrome__/other/__nimbo_win_chrome__/close", std::nullopt},
        {"https://www.nimbo.com/reminders?path=/__nimbo_win_chrome__/close", std::nullopt},
        {"https://www.nimbo.com/reminders#/__nimbo_win_chrome__/close", std::nullopt},
        {"about:blank", std::nullopt},
        {"not a url /__nimbo_win_chrome__/close", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::chrome_action_of(c.url), c.action) << c.url;
}

// The target needs a service web host, bare or with www, and a path of nothing but slashes; query,
// fragment and the host's letter case do not count. The start URL needs such a host too, though it
// may be the other one, and a path with more than slashes. Mail.nimbo.com is turned down here,
// although links to service subdomains stay in the window.
TEST(ServiceRootReturn, TargetIsAServiceRootWhileStartIsBelowTheRoot) {
    struct Case {
        const char* target;
        const char* start;
        bool holds;
    };
    const Case cases[] = {
        {"https://www.nimbo.com/", kStartUrl, true},
        {"https://www.nimbo.com", kStartUrl, true},
        {"https://www.nimbo.com.cn//", kStartUrl, true},
        {"https://nimbo.com/", kStartUrl, true},
        {"https://WWW.NIMBO.COM/?after=signin#top", kStartUrl, true},
        {"https://www.nimbo.com/", "https://www.nimbo.com.cn/reminders/", true},
        {"https://www.nimbo.com/reminders", kStartUrl, false},
        {"https://www.nimbo.com/home/", kStartUrl, false},
        {"https://signin.nimboid.com/", kStartUrl, false},
        {"https://mail.nimbo.com/", kStartUrl, false},
        {"https://example.org/", kStartUrl, false},
        {"https://www.nimbo.com/", "https://www.nimbo.com/", false},
        {"https://www.nimbo.com/", "https://www.nimbo.com///", false},
        {"https://www.nimbo.com/", "https://example.org/reminders", false},
        {"https://www.nimbo.com/", "not a url", false},
        {"about:blank", kStartUrl, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(svc::is_service_root_return(c.target, c.start), c.holds) << c.target << " from " << c.start;
}

// A domain matches as a whole or after a dot: files.nimbo.com.cn belongs to the service, while
// evilnimbo.com merely ends in the same letters and nimbo.com.evil.org merely begins with them.
// The action path is decided before the host, otherwise the last row would count as a service page
// and be loaded.
TEST(NewWindowRoute, ServiceAndSignInStayInTheWindowOthersGoToTheBrowser) {
    struct Case {
        const char* url;
        NewWindowRoute route;
    };
    const Case cases[] = {
        {"https://signin.nimboid.com/authorize?x=1", NewWindowRoute::main_window},
        {"https://ACCOUNT.nimboid.com.cn/", NewWindowRoute::main_window},
        {"https://auth.nimboid.com/", NewWindowRoute::main_window},
        {"https://www.nimbo.com/reminders/list", NewWindowRoute::main_window},
        {"https://files.nimbo.com.cn/x", NewWindowRoute::main_window},
        {"https://nimboid.com/", NewWindowRoute::main_window},
        {"https://nimbo.com/", NewWindowRoute::main_window},
        {"https://evilnimbo.com/", NewWindowRoute::browser},
        {"https://nimbo.com.evil.org/", NewWindowRoute::browser},
        {"https://example.org/page", NewWindowRoute::browser},
        {"mailto:someone@example.org", NewWindowRoute::browser},
        {"about:blank", NewWindowRoute::nowhere},
        {"about:blank#blocked", NewWindowRoute::nowhere},
        {"https://www.nimbo.com/__nimbo_win_chrome__/close", NewWindowRoute::chrome_action},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::new_window_route(c.url), c.route) << c.url;
    // Leading dots and letter case are ignored, but a trailing dot is not removed and other
    // subdomains of the same domain do not match.
    EXPECT_TRUE(svc::is_sign_in_host("..SignIn.NimboID.com"));
    EXPECT_FALSE(svc::is_sign_in_host("signin.nimboid.com."));
    EXPECT_FALSE(svc::is_sign_in_host("login.nimboid.com"));
}

TEST_F(Navigation, MinimizeIsCancelledAndPostedToTheUiThread) {
    // The press has to be noted before the navigation arrives, since the handler looks for it to
    // decide whether the action counts.
    press("minimize");
    EXPECT_FALSE(
        svc::handle_navigation_starting(test.app, background, "https://other.example/__nimbo_win_chrome__/minimize"));
    EXPECT_TRUE(window->calls_snapshot().empty()) << "the handler itself touches no window";
    // Exactly one task was posted to the UI thread, and the window changes only when it runs here.
    EXPECT_EQ(test.platform->drain(), 1);
    EXPECT_TRUE(window->minimized);
    EXPECT_TRUE(window->navigations_snapshot().empty());
    // Minimizing needs no background task, unlike refresh, which loads a page.
    EXPECT_TRUE(spawned.empty());
}

TEST_F(Navigation, MaximizeTogglesAndAnUnreadableStateMaximizes) {
    const std::string maximize = "https://www.nimbo.com/__nimbo_win_chrome__/maximize";
    press("maximize");
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background, maximize));
    test.platform->drain();
    EXPECT_TRUE(window->maximized);
    // The first press was used up by the first action, so the second toggle needs its own.
    press("maximize");
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background, maximize));
    test.platform->drain();
    EXPECT_FALSE(window->maximized);
    // The state is asked of the window on each action and not remembered from the last one, so the
    // toggle goes by what the window really is at that moment.
    EXPECT_EQ(window->calls_snapshot(),
              (std::vector<std::string>{"is_maximized", "maximize", "is_maximized", "unmaximize"}));

    window->fail_op("is_maximized", "no state");
    press("maximize");
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background, maximize));
    test.platform->drain();
    EXPECT_TRUE(window->maximized);
}

// A frame of another site inside the page navigating itself to the action path, or a pop-up to it: the engine
// cannot say which frame asked, so without a press of the top document's own button nothing happens.
TEST_F(Navigation, AnActionWithoutAPressOfItsButtonIsCancelledAndIgnored) {
    // Starts out visible so that a close that got through would show.
    window->visible = true;
    const std::string close = "https://www.nimbo.com/__nimbo_win_chrome__/close";
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background, close));
    svc::handle_new_window(test.app, background, close);
    press("minimize");  // a press of another button
    press("closed");    // not a button
    // Without the "chrome-press:" prefix that press() adds, the message does not count as a press,
    // even though it names a real button.
    svc::note_chrome_press(test.app, "close");
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background, close));
    test.platform->drain();
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(spawned.empty());

    // One press (the script reports both its pointerdown and its click) carries out one action, and only soon.
    press("close");
    press("close");
    // Taking a press uses it up. The two reports above count as one press, so the first take
    // succeeds and the second finds nothing.
    EXPECT_TRUE(svc::take_chrome_press(test.app, svc::ChromeAction::close));
    EXPECT_FALSE(svc::take_chrome_press(test.app, svc::ChromeAction::close));
    // Both times are passed in explicitly, so the test can step one millisecond past the lifetime
    // without waiting for it.
    auto then = svc::PressClock::now();
    svc::note_chrome_press(test.app, "chrome-press:refresh", then);
    EXPECT_FALSE(svc::take_chrome_press(test.app, svc::ChromeAction::refresh,
                                        then + svc::chrome_press_lifetime + std::chrono::milliseconds(1)));
}

// Close must leave the window alive: it is hidden and not destroyed, so it can be shown again. The
// URL also carries a segment behind the action name, which must not matter.
TEST_F(Navigation, CloseHidesTheWindow) {
    window->visible = true;
    press("close");
    EXPECT_FALSE(svc::handle_navigation_starting(test.app, background,
                                                 "https://www.nimbo.com/app/__nimbo_win_chrome__/close/x"));
    test.platform->drain();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->destroyed);
}

TEST_F(Navigation, RefreshNavigatesToTheStartUrlCopyTakenWhenTheActionArrived) {
    press("refresh");
    EXPECT_FALSE(
        svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/__nimbo_win_chrome__/refresh"));
    // An assertion that ends the test, because the rest makes sense only with the refresh still
    // waiting in the queue.
    ASSERT_EQ(spawned.size(), 1u);
    svc::note_service_host(test.app, "www.nimbo.com.cn");  // the start URL moves on meanwhile
    run_spawned();
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{kStartUrl});
}

TEST_F(Navigation, ActionsWithoutAMainWindowDoNothing) {
    // The fixture keeps its own pointer to the fake window, so its recorded calls can still be
    // read after the platform has let it go.
    test.platform->remove_window("main");
    for (const char* name : {"refresh", "minimize", "maximize", "close"}) {
        // The navigation is cancelled even with no window to act on; otherwise the engine would
        // try to load the action path as a page.
        EXPECT_FALSE(svc::handle_navigation_starting(
            test.app, background, std::string("https://www.nimbo.com/__nimbo_win_chrome__/") + name));
    }
    run_spawned();
    test.platform->drain();
    EXPECT_TRUE(window->calls_snapshot().empty());
}

TEST_F(Navigation, LookalikeActionNamesAreOrdinaryNavigations) {
    for (const char* url :
         {"https://www.nimbo.com/__nimbo_win_chrome__/Close", "https://www.nimbo.com/__nimbo_win_chrome__/reload"}) {
        EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, url)) << url;
    }
    // Nothing was posted to the UI thread or spawned, so a near miss has no side effect besides
    // being allowed.
    EXPECT_EQ(test.platform->drain(), 0);
    EXPECT_TRUE(spawned.empty());
}

TEST_F(Navigation, ServiceRootReturnsToTheStartUrlOnlyWhenSignedIn) {
    // The return depends on the window itself being at the root when the background task looks,
    // not just on the URL that the handler was given.
    window->current_url = "https://www.nimbo.com/";  // the window's page landed there
    window->set_cookie_jar({auth_cookie()});
    // The landing itself is allowed; going back to the start URL is a second navigation made later
    // by the background task.
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/"));
    ASSERT_EQ(spawned.size(), 1u);
    run_spawned();
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)})
        << "the sign-in cookies are looked for 200 ms after the landing";
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{kStartUrl});

    window->set_cookie_jar({});
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/"));
    run_spawned();
    // The fake keeps adding to its list of navigations, so a count still at one means that this
    // round added none.
    EXPECT_EQ(window->navigations_snapshot().size(), 1u) << "no auth cookie: the landing stays";

    window->set_cookie_jar({auth_cookie()});
    // The jar does hold the cookie here, but reading it fails, and a failed read must count as not
    // signed in.
    window->fail_op("cookies", "engine gone");
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/"));
    run_spawned();
    EXPECT_EQ(window->navigations_snapshot().size(), 1u) << "a failed check is ignored";
}

TEST_F(Navigation, ServiceRootOfTheOtherHostSwitchesTheStartUrlFirst) {
    window->current_url = "https://www.nimbo.com.cn/";
    window->set_cookie_jar({auth_cookie()});
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com.cn/"));
    run_spawned();
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{"https://www.nimbo.com.cn/reminders"});
}

// A frame inside the page (an advertisement, another site's widget) loading the service's root page: the
// window's own page stays where it is, so nothing returns, signed in or not.
TEST_F(Navigation, AFrameLoadingTheServiceRootDoesNotReturn) {
    // This is the one thing that differs from a real landing: the handler gets the same URL, but
    // the window's page is not at the root.
    window->current_url = "https://www.nimbo.com/reminders/list";
    window->set_cookie_jar({auth_cookie()});
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/"));
    run_spawned();
    EXPECT_TRUE(window->navigations_snapshot().empty());
}

// With the start URL at the root, a return would land on the root again and call for the next
// return, so no task may even be spawned.
TEST_F(Navigation, NoReturnWhenTheStartUrlIsTheRoot) {
    ASSERT_TRUE(svc::initial_start_url(test.app, "https://www.nimbo.com/"));
    window->set_cookie_jar({auth_cookie()});
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com/"));
    EXPECT_TRUE(spawned.empty());
}

TEST_F(Navigation, OrdinaryNavigationsAreAllowedAndNoteTheServiceHost) {
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://www.nimbo.com.cn/reminders/x"));
    // Only the host is taken over from the navigation. The page's further path "/x" is dropped and
    // the start URL keeps /reminders.
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://signin.nimboid.com/"));
    EXPECT_TRUE(svc::handle_navigation_starting(test.app, background, "https://example.org/"));
    // Neither the sign-in host nor the foreign site moved the start URL back or elsewhere.
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");
    EXPECT_TRUE(spawned.empty());
}

TEST_F(Navigation, NewWindowsNeverOpenAWindow) {
    // Compared at the end, so a window opened by any of the calls below would show.
    auto windows_before = test.platform->windows().size();

    svc::handle_new_window(test.app, background, "https://signin.nimboid.com.cn/authorize");
    EXPECT_TRUE(test.platform->opener->opened.empty());
    ASSERT_EQ(spawned.size(), 1u);
    run_spawned();
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{"https://signin.nimboid.com.cn/authorize"});

    svc::handle_new_window(test.app, background, "about:blank");
    svc::handle_new_window(test.app, background, "about:blank#blocked");
    EXPECT_TRUE(spawned.empty());
    EXPECT_TRUE(test.platform->opener->opened.empty());

    // The opener records the URL even though it fails, and the failure must not fall back to
    // loading the page in the main window.
    test.platform->opener->fail_with = "no handler";
    user_input();
    svc::handle_new_window(test.app, background, "https://example.org/help");
    EXPECT_EQ(test.platform->opener->opened, std::vector<std::string>{"https://example.org/help"});
    EXPECT_TRUE(spawned.empty());

    // No new input comes before this call: a service link stays in the window and needs none. It
    // also moves the start URL to its host, as an ordinary navigation would.
    svc::handle_new_window(test.app, background, "https://www.nimbo.com.cn/shared");
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");
    EXPECT_EQ(test.platform->windows().size(), windows_before);
}

// Pop-ups and _blank links of any page or frame: only web, mail and phone links leave the program, and nothing
// but a web page is loaded in the window (a "javascript:" URL there would run in the service's page).
TEST_F(Navigation, NewWindowsReachTheDefaultHandlerOnlyForWebMailAndPhoneLinks) {
    struct Case {
        const char* url;
        NewWindowRoute route;
    };
    const Case cases[] = {
        {"http://example.org/", NewWindowRoute::browser},
        {"HTTPS://Example.org/a b", NewWindowRoute::refused},  // not a URL as written
        {"MAILTO:someone@example.org?subject=x", NewWindowRoute::browser},
        {"tel:+4930123456", NewWindowRoute::browser},
        {"file:///etc/passwd", NewWindowRoute::refused},
        {"file://www.nimbo.com/etc/passwd", NewWindowRoute::refused},
        {"smb://fileserver/share/x.exe", NewWindowRoute::refused},
        {"nimbo-evil://run?cmd=x", NewWindowRoute::refused},
        {"ms-settings:privacy", NewWindowRoute::refused},
        {"javascript:alert(1)", NewWindowRoute::refused},
        {"javascript://www.nimbo.com/%0Aalert(document.cookie)", NewWindowRoute::refused},
        {"data:text/html,<script>alert(1)</script>", NewWindowRoute::refused},
        {"blob:https://www.nimbo.com/0b6c1b7e-1d34-4bcb-a5a1-0c2a14d1d7a1", NewWindowRoute::refused},
        {"mailto:", NewWindowRoute::refused},
        {"tel:\n+49", NewWindowRoute::refused},
        {"", NewWindowRoute::refused},
        {"not a url", NewWindowRoute::refused},
        {"https://", NewWindowRoute::refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc::new_window_route(c.url), c.route) << c.url;
        // Each row gets its own press. Without it, the allowance would hold back a link that was
        // wrongly let through, and the test would not notice.
        user_input();
        svc::handle_new_window(test.app, background, c.url);
    }
    // Runs whatever was queued, so a refused URL that was loaded in the window after all would
    // show in the navigations.
    run_spawned();
    // Three of the rows get through, in order and exactly as written, with the upper-case scheme
    // kept.
    EXPECT_EQ(
        test.platform->opener->opened,
        (std::vector<std::string>{"http://example.org/", "MAILTO:someone@example.org?subject=x", "tel:+4930123456"}));
    EXPECT_TRUE(window->navigations_snapshot().empty());
    EXPECT_FALSE(window->minimized);
}

TEST_F(Navigation, NewWindowNavigationFailureIsLogged) {
    window->fail_op("navigate", "load refused");
    svc::handle_new_window(test.app, background, "https://auth.nimboid.com/");
    // Capturing starts before the task runs and ends after its thread is joined, so the whole line
    // is caught.
    testing::internal::CaptureStderr();
    run_spawned();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cookies] navigate auth window: load refused\n");
}

TEST_F(Navigation, NewWindowChromeActionIsCarriedOut) {
    // A pop-up to the action path needs the same noted press as a navigation does.
    press("minimize");
    svc::handle_new_window(test.app, background, "https://www.nimbo.com/__nimbo_win_chrome__/minimize");
    test.platform->drain();
    EXPECT_TRUE(window->minimized);
    EXPECT_TRUE(test.platform->opener->opened.empty());
}

// An evaluation runs in the page's world: the title bar, which must be out of the page's reach, is never drawn
// from there.
TEST_F(Navigation, PageLoadEvaluatesThePageWorldScriptsInOrderOnBothKinds) {
    std::vector<std::string> expected;
    // The expected list is built from page_scripts() itself, so its order is the order in which
    // the window must receive them.
    for (const auto& script : svc::page_scripts())
        if (script.name != "window_chrome") expected.emplace_back(script.source);
    ASSERT_EQ(expected.size(), 2u);
    for (const auto& source : expected) EXPECT_FALSE(source.empty());

    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com.cn/reminders",
                          fw::PageLoadKind::started);
    EXPECT_EQ(window->scripts, expected);
    EXPECT_EQ(svc::current_start_url(), kStartUrl) << "a started load changes no host";
    EXPECT_TRUE(spawned.empty());

    window->scripts.clear();
    // A foreign page gets the scripts as well; what it does not get is the background task that
    // saves the cookies.
    svc::handle_page_load(test.app, background, *window, "https://example.org/", fw::PageLoadKind::finished);
    EXPECT_EQ(window->scripts, expected);
    EXPECT_TRUE(spawned.empty()) << "not a service domain";

    window->fail_op("eval", "script error");
    svc::handle_page_load(test.app, background, *window, "app://localhost/index.html", fw::PageLoadKind::finished);
    // The fake counts attempts, failed ones too. Two scripts in each of three loads make six, so a
    // failing first script must not stop the second.
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "eval"), 6);
}

TEST_F(Navigation, FinishedServiceLoadSavesTheCookiesWhenSignedIn) {
    auto store = data_root / "test.app" / "cookies.json";
    // The task is spawned for a finished service page whether or not anyone is signed in; the
    // cookies are looked at when it runs.
    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com/reminders", fw::PageLoadKind::finished);
    run_spawned();
    EXPECT_FALSE(fs::exists(store)) << "not signed in: nothing written";

    window->set_cookie_jar({auth_cookie()});
    // A sign-in page counts as a service domain for saving the cookies, but not for moving the
    // start URL.
    svc::handle_page_load(test.app, background, *window, "https://signin.nimboid.com/done", fw::PageLoadKind::finished);
    ASSERT_EQ(spawned.size(), 1u);
    run_spawned();
    EXPECT_TRUE(fs::exists(store));
    EXPECT_EQ(svc::current_start_url(), kStartUrl) << "the identity provider's host is no service web host";

    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com.cn/x", fw::PageLoadKind::finished);
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");
}

TEST_F(Navigation, SaveOnAuthFailuresAreLogged) {
    window->fail_op("cookies", "engine gone");
    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com/", fw::PageLoadKind::finished);
    testing::internal::CaptureStderr();
    run_spawned();
    auto logged = testing::internal::GetCapturedStderr();
    // The prefix and the cause are checked separately, which leaves the wording between them free.
    EXPECT_TRUE(logged.starts_with("[cookies] save on auth: ")) << logged;
    EXPECT_NE(logged.find("engine gone"), std::string::npos) << logged;
}

TEST_F(Navigation, SaveOnAuthStaysQuietOnceQuitting) {
    // An exit begun before the save runs: the exit flush writes the store, the save writes nothing.
    auto quitting = std::make_shared<tray::QuittingFlag>();
    test.app.manage(quitting);
    auto store = data_root / "test.app" / "cookies.json";
    window->set_cookie_jar({auth_cookie()});
    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com/", fw::PageLoadKind::finished);
    // Set after the handler queued the save and before it runs, so the task itself has to check
    // the flag; a check in the handler alone would come too early.
    quitting->value = true;
    testing::internal::CaptureStderr();
    run_spawned();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(store)) << "written while quitting";

    // The exit destroys the window while the save is asking for its cookies: that failure is no fault to report.
    quitting->value = false;
    window->fail_op("cookies", "window is destroyed");
    svc::handle_page_load(test.app, background, *window, "https://www.nimbo.com/", fw::PageLoadKind::finished);
    // The flag changes during the cookie call, after a check at the start of the task has already
    // passed. It must be read again before the failure is logged, or this exit would print the
    // line that the test before this one expects.
    window->after_cookie_call = [&](const std::string&) { quitting->value = true; };
    testing::internal::CaptureStderr();
    run_spawned();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Quotes are stripped from both ends, however many there are, and the rest must match exactly: two
// quotes on each side still leave "refresh", while a leading space or a capital letter makes it
// something else.
TEST_F(Navigation, TrayActionPayloads) {
    struct Case {
        const char* payload;
        bool navigates;
    };
    const Case cases[] = {
        {"\"refresh\"", true},
        {"refresh", true},
        {"\"\"refresh\"\"", true},
        {"\"Refresh\"", false},
        {"\"reload\"", false},
        {"\" refresh\"", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so the comparison sees only what this payload caused.
        window->navigations.clear();
        svc::handle_tray_action(test.app, c.payload);
        // At once, on the delivering thread.
        EXPECT_EQ(window->navigations_snapshot(),
                  c.navigates ? std::vector<std::string>{kStartUrl} : std::vector<std::string>{})
            << c.payload;
    }
}

TEST_F(Navigation, TrayRefreshFollowsTheCurrentStartUrl) {
    // Noting the bare host gives a start URL with www in front, just as the www host would.
    svc::note_service_host(test.app, "nimbo.com.cn");
    svc::handle_tray_action(test.app, "\"refresh\"");
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{"https://www.nimbo.com.cn/reminders"});
}

TEST_F(Navigation, TraySignOutStartsTheSignOut) {
    window->set_cookie_jar({auth_cookie()});
    svc::handle_tray_action(test.app, "\"sign-out\"");
    // The sign-out runs on its own thread; it ends by navigating back to the start URL.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The handler is given no background, so run_spawned() cannot wait for this thread and the
    // test polls instead. The navigation comes last, so once it is seen the cookies must already
    // be gone; the deadline turns a hang into a failed check.
    while (window->navigations_snapshot().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(window->navigations_snapshot(), std::vector<std::string>{kStartUrl});
    EXPECT_TRUE(window->cookie_jar_snapshot().empty());
}

}  // namespace

namespace {

// A page that loops after one press: only the press's allowance reaches the browser; the service's own pop-ups,
// which stay in the window, are not counted.
TEST_F(Navigation, APopUpStormReachesTheBrowserOnlyAsFarAsThePressesAllow) {
    // Each URL carries its number, so the opener's list shows which of the calls got through and
    // not just how many.
    auto storm = [&](int count) {
        for (int i = 0; i < count; ++i)
            svc::handle_new_window(test.app, background, "https://example.org/storm/" + std::to_string(i));
    };
    storm(50);
    EXPECT_TRUE(test.platform->opener->opened.empty()) << "no press, nothing";

    user_input();
    storm(300);
    // Out of 300 calls the first two are let through and the rest are dropped, not kept for later.
    EXPECT_EQ(test.platform->opener->opened,
              (std::vector<std::string>{"https://example.org/storm/0", "https://example.org/storm/1"}));
    svc::handle_new_window(test.app, background, "https://www.nimbo.com/shared");
    EXPECT_EQ(spawned.size(), 1u) << "the service's pop-up still loads in the window";

    // Time moves on but the window still reports the old press, so waiting alone must not renew
    // the allowance.
    now += std::chrono::milliseconds(1500);
    storm(10);
    EXPECT_EQ(test.platform->opener->opened.size(), 2u) << "the press's window has passed";
    user_input();
    storm(10);
    // Two from the first press and two from this one; the totals in this test add up because the
    // opener's list is not cleared.
    EXPECT_EQ(test.platform->opener->opened.size(), 4u) << "a new press lends two more";

    // A backend that cannot see the input (the Windows one) gets the same two per second, as if pressed each second.
    {
        std::lock_guard guard(window->lock);
        window->input = {false, std::nullopt};
    }
    // Far enough from the last link opened for a fresh allowance to begin without a press, which
    // brings the total from four to six.
    now += std::chrono::seconds(5);
    storm(10);
    EXPECT_EQ(test.platform->opener->opened.size(), 6u);
    // One second later the next two are due, so the total goes from six to eight and the other
    // eight calls are dropped.
    now += std::chrono::seconds(1);
    storm(10);
    EXPECT_EQ(test.platform->opener->opened.size(), 8u);
}

}  // namespace
