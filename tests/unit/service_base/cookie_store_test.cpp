#include "service_base/cookie_store.h"

#include <future>
#include <thread>

#include "framework/system/file_ops.h"
#include "service_base/cookie_state.h"
#include "tests/unit/service_base/cookie_fixture.h"

namespace {

using namespace cookie_test;
using svc::StoredCookie;

const std::string kAuth = "X-NIMBO-WEBAUTH-TOKEN";

// A web view that refuses some cookies, as an engine may refuse a malformed or foreign one.
class PickyWindow : public fw::fake::FakeWindow {
public:
    using FakeWindow::FakeWindow;
    std::string refused_name;
    // Hands only the accepted cookies to the fake and then puts its own failures into the report,
    // so a refused cookie ends up both missing from the jar and named in the result. An error from
    // the fake itself passes through unchanged.
    fw::Result<fw::CookieApplyReport> add_cookies(const std::vector<fw::Cookie>& cookies, Timeout timeout) override {
        std::vector<fw::Cookie> accepted;
        std::vector<std::string> failures;
        for (const auto& cookie : cookies) {
            if (cookie.name == refused_name)
                failures.push_back("AddOrUpdateCookie " + cookie.name + ": refused");
            else
                accepted.push_back(cookie);
        }
        auto report = FakeWindow::add_cookies(accepted, timeout);
        if (report) report->failures = failures;
        return report;
    }
};

using Persist = CookieFixture;

TEST_F(Persist, WritesOnlyTheServiceCookiesPrivately) {
    fs::remove_all(root / "test.app");
    std::vector<fw::Cookie> jar = {live(kAuth, "secret", ".nimbo.com"), live("other", "x", "example.com"),
                                   live("session", "s", "www.nimbo.com", std::nullopt)};
    window->set_cookie_jar(jar);

    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured(jar)));
    EXPECT_EQ(store_text().find("example.com"), std::string::npos);
    // A cookie without an expiry gets one counted from the clock: 180 days of 86400 seconds are
    // 15552000.
    EXPECT_NE(store_text().find(std::to_string(kNow + 15552000)), std::string::npos) << "session cookie kept 180 days";
    EXPECT_OWNER_ONLY(store_path(), 0600u);
    EXPECT_OWNER_ONLY(store_path().parent_path(), 0700u);
    // The text goes to a temporary named after the process id and is renamed into place; after a
    // successful persist none may be left behind.
    EXPECT_FALSE(fs::exists(root / "test.app" / ("cookies.tmp." + std::to_string(fw::files::process_id()))));
}

TEST_F(Persist, WritesAgainOnlyWhenNamesDomainsOrValuesChange) {
    window->set_cookie_jar({live(kAuth, "t1", ".nimbo.com"), live("pref", "a", "www.nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    ASSERT_TRUE(store_exists());

    // Unchanged set: the store, once removed, is not written again.
    fs::remove(store_path());
    // The comparison is with the set remembered in memory, not with the file, which is why a store
    // deleted from outside stays away until the cookies change. Deleting it is also how the test
    // sees whether a write took place.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_FALSE(store_exists());

    // Only an expiry changed: still no write.
    window->set_cookie_jar({live(kAuth, "t1", ".nimbo.com", kLater + 99), live("pref", "a", "www.nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_FALSE(store_exists());

    // One value changed: written.
    std::vector<fw::Cookie> changed = {live(kAuth, "t2", ".nimbo.com"), live("pref", "a", "www.nimbo.com")};
    window->set_cookie_jar(changed);
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured(changed)));
}

// Guards against losing a stored sign-in: a set without a sign-in cookie, even an empty one,
// leaves a signed-in store as it is, and persist_cookies still reports success.
TEST_F(Persist, ASignedInStoreIsNotReplacedByACookieSetWithoutSignIn) {
    std::vector<StoredCookie> signed_in = captured({live(kAuth, "t", ".nimbo.com"), live("pref", "a", ".nimbo.com")});
    write_store(signed_in);
    auto before = store_text();

    window->set_cookie_jar({live("pref", "b", ".nimbo.com")});  // the sign-in expired at the server
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), before);

    window->set_cookie_jar({});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), before);

    // A new sign-in replaces it.
    std::vector<fw::Cookie> again = {live("x-nimbo-web-session-token", "n", "nimboid.com")};
    window->set_cookie_jar(again);
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured(again)));
}

TEST_F(Persist, DoesNothingWhileARestoreOrSignOutRuns) {
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    {
        svc::RestoreBusy busy(svc::cookie_store_state(test.app));
        ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
        EXPECT_FALSE(store_exists());
        EXPECT_TRUE(window->calls_snapshot().empty()) << "not even the cookies are read";
    }
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_TRUE(store_exists());
}

TEST_F(Persist, ReportsEachStepsErrorWithItsLabel) {
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    window->fail_op("cookies", "engine gone");
    EXPECT_EQ(svc::persist_cookies(test.app, *window, clock).error(), "cookies(): engine gone");
    window->failing_ops.clear();

    auto no_data = fw::fake::make_test_app();
    EXPECT_EQ(svc::persist_cookies(no_data.app, *window, clock).error(), "app_data_dir: no data folder");

    auto blocked = fw::fake::make_test_app();
    // A plain file where the data folder should be makes creating anything beneath it fail. Only
    // the label is compared, since the text after it comes from the operating system.
    std::ofstream(root / "blocker") << "x";
    blocked.platform->data_root = root / "blocker";
    EXPECT_EQ(svc::persist_cookies(blocked.app, *window, clock).error().rfind("mkdir: ", 0), 0u);
}

// A set may be remembered as written only once it is on disk. Were it remembered before the
// rename, the second persist would see nothing new and the store would stay missing.
TEST_F(Persist, AFailedWriteIsRetriedByTheNextPersist) {
    std::vector<fw::Cookie> jar = {live(kAuth, "t", ".nimbo.com")};
    window->set_cookie_jar(jar);
    fs::create_directories(store_path());  // a folder in the store's place: the rename fails

    auto failed = svc::persist_cookies(test.app, *window, clock);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("rename: ", 0), 0u) << failed.error();
    EXPECT_EQ(failed.error().find("\"t\""), std::string::npos);

    fs::remove(store_path());
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured(jar))) << "the same set is written once the disk allows";
}

TEST_F(Persist, RacingPersistsLeaveTheNewestSetOnDisk) {
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&] {
            while (!stop)
                if (!svc::persist_cookies(test.app, *window, clock)) ++failures;
        });
    std::vector<fw::Cookie> jar;
    for (int round = 0; round < 200; ++round) {
        jar = {live(kAuth, "t" + std::to_string(round), ".nimbo.com"), live("n", std::to_string(round), "nimbo.com")};
        window->set_cookie_jar(jar);
        // Windows refuses to open a file for a moment while it is being replaced: a refused open is no torn
        // store, what an opened file holds must always be whole.
        std::ifstream file(store_path(), std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            EXPECT_TRUE(svc::parse_stored_cookies(text.str())) << "a torn or interleaved store: " << text.str();
        }
    }
    stop = true;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);

    // The last persist of a writer may have captured an earlier round, so one more persist with
    // the jar at rest has to bring round 199 to disk.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured(jar)));
}

TEST_F(Persist, AnOlderCaptureNeverLandsAfterANewerOne) {
    auto& state = svc::cookie_store_state(test.app);
    window->set_cookie_jar({live(kAuth, "old", ".nimbo.com")});
    // Declared outside the block because it has to be joined after the locks are released: the
    // writer is waiting for write_lock, so a join inside would never return.
    std::thread older;
    {
        // Hold the writer back after it has recorded its capture ...
        std::lock_guard hold(state.write_lock);
        // The thread records its capture, which moves generation away from 0, and then blocks on
        // write_lock. The loop below waits for that, so the newer capture is certain to come
        // second.
        older = std::thread([&] { EXPECT_TRUE(svc::persist_cookies(test.app, *window, clock)); });
        while (state.generation.load() == 0) std::this_thread::yield();
        // ... while a newer capture (a later persist or a sign-out) is recorded.
        std::lock_guard snapshot(state.snapshot_lock);
        // Plays the newer capture: generation moves on, so the older writer, once it gets
        // write_lock, finds that it is no longer the latest and gives up without an error.
        state.last_written = "newer";
        ++state.generation;
    }
    older.join();
    EXPECT_FALSE(store_exists()) << "the older capture was written after the newer one";
}

// A persist that read the signed-in cookies just before a sign-out is held there until the sign-out has run to
// its end, then let go: the interleaving in which the sign-out would be undone. Its capture must be dropped.
TEST_F(Persist, ACaptureTakenBeforeASignOutNeverLandsAfterIt) {
    const std::string start = "https://www.nimbo.com/reminders";
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    write_store(captured({live(kAuth, "t", ".nimbo.com")}));

    // Promises, not std::latch: libstdc++'s atomic waits can miss their wake-up with mingw's threads.
    std::promise<void> read, signed_out;
    auto read_seen = read.get_future().share();
    auto signed_out_seen = signed_out.get_future().share();
    std::atomic<bool> first_read{true};
    window->after_cookie_call = [&](const std::string& call) {
        if (call != "cookies" || !first_read.exchange(false)) return;
        read.set_value();
        signed_out_seen.wait();
    };
    fw::Result<> persisted;
    std::thread persist([&] { persisted = svc::persist_cookies(test.app, *window, clock); });
    read_seen.wait();
    svc::sign_out_now(test.app, *window, start, clock);
    ASSERT_EQ(store_text(), "[]");
    signed_out.set_value();
    persist.join();
    window->after_cookie_call = nullptr;

    EXPECT_TRUE(persisted) << persisted.error();
    EXPECT_EQ(store_text(), "[]") << "the sign-out was undone by a capture taken before it";

    // The next persist reads afresh: signed out, it writes nothing; signed in again, it writes as usual.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), "[]");
    window->set_cookie_jar({live(kAuth, "again", ".nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live(kAuth, "again", ".nimbo.com")})));
}

using Restore = CookieFixture;

TEST_F(Restore, NothingToRestoreWithoutAStoreOfTheServicesCookies) {
    // False means that there was nothing to put back and is a normal result, the same for a
    // missing file, an empty list and foreign records only. A missing data folder is an error
    // instead.
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), false);
    write_store_text("[]");
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), false);
    // Records of other sites never go into the web view, whatever the file says.
    write_store({StoredCookie{"https://example.com/", "x", "1", "example.com", "/", true, false, kLater, "lax"}});
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), false);
    EXPECT_TRUE(window->cookie_jar_snapshot().empty());

    auto no_data = fw::fake::make_test_app();
    EXPECT_EQ(svc::restore_cookies(no_data.app, *window, clock).error(), "app_data_dir: no data folder");
}

TEST_F(Restore, PutsBackNormalisedServiceCookiesAndRemembersThem) {
    // The first record needs several repairs at once: the domain becomes .nimbo.com, the empty
    // path becomes /, no_restriction becomes SameSite none, and the expiry ten seconds in the past
    // becomes 180 days from now.
    write_store({StoredCookie{"", "pref", "a", "NIMBO.com", "", true, false, kNow - 10, "no_restriction"},
                 StoredCookie{"https://example.com/", "x", "1", "example.com", "/", true, false, kLater, "lax"}});
    ::testing::internal::CaptureStderr();
    auto restored = svc::restore_cookies(test.app, *window, clock);
    auto logged = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(restored, true);
    EXPECT_EQ(logged, "[cookies] applied 1 cookies from disk\n");

    auto jar = window->cookie_jar_snapshot();
    ASSERT_EQ(jar.size(), 1u);
    EXPECT_EQ(jar[0].domain, ".nimbo.com");
    EXPECT_EQ(jar[0].path, "/");
    EXPECT_EQ(jar[0].expires, kNow + 15552000);
    EXPECT_EQ(jar[0].same_site, fw::SameSite::none);

    // The restored set counts as written: an unchanged jar writes nothing.
    fs::remove(store_path());
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_FALSE(store_exists());
}

TEST_F(Restore, ResultTexts) {
    auto picky = std::make_shared<PickyWindow>(fw::WindowOptions{});
    const StoredCookie auth{"", kAuth, "t", ".nimbo.com", "/", true, true, kLater, "lax"};
    const StoredCookie pref{"", "pref", "a", "www.nimbo.com", "/", true, false, kLater, "lax"};

    write_store({auth, pref});
    picky->refused_name = kAuth;
    ::testing::internal::CaptureStderr();
    // The pref cookie went in, but the store held a sign-in and the web view does not, so a
    // partial restore counts as failed. A store without a sign-in cookie is not held to this, as
    // the previous test shows.
    EXPECT_EQ(svc::restore_cookies(test.app, *picky, clock).error(), "auth cookies missing in webview after restore");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[cookies] webview2 applied 1, 1 failed (e.g. AddOrUpdateCookie " + kAuth + ": refused)\n");

    write_store({auth});
    EXPECT_EQ(svc::restore_cookies(test.app, *picky, clock).error(), "AddOrUpdateCookie " + kAuth + ": refused");

    // A record on the service's domain but without a name cannot be set, which is an error and not
    // the false of an empty store.
    write_store({StoredCookie{"", "", "v", ".nimbo.com", "/", true, false, kLater, "lax"}});
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock).error(), "no cookies to apply");

    write_store({auth});
    window->fail_op("add_cookies", "web view not ready");
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock).error(), "cookie set wait: web view not ready");
    window->failing_ops.clear();

    window->fail_op("cookies", "engine gone");
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock).error(),
              "auth check after restore: cookies(): engine gone");
    window->failing_ops.clear();

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[cookies] applied 1 cookies from disk\n");
    EXPECT_FALSE(svc::cookie_store_state(test.app).restore_busy.load()) << "cleared on every path";
}

TEST_F(Restore, HasAuthCookieCountsOnlyTheServicesCookies) {
    // Name and domain must both match: the first cookie has a sign-in name on a foreign site, the
    // second the right site and an ordinary name. The next jar matches in lower case and on a
    // subdomain of nimboid.com.cn.
    window->set_cookie_jar({live(kAuth, "t", "example.com"), live("pref", "a", ".nimbo.com")});
    EXPECT_EQ(svc::has_auth_cookie(*window), false);
    window->set_cookie_jar({live("x-nimbo-webauth-token", "t", "account.nimboid.com.cn")});
    EXPECT_EQ(svc::has_auth_cookie(*window), true);
    window->fail_op("cookies", "engine gone");
    EXPECT_EQ(svc::has_auth_cookie(*window).error(), "cookies(): engine gone");
}

}  // namespace
