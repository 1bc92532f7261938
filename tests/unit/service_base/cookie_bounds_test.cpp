// The store's bounds, its refusal of a store over them, reading an unchanged file only once, and the save after
// page loads that leaves a signed-in store to the poll.
#include "service_base/cookie_bounds.h"

#include <algorithm>

#include "service_base/cookie_file.h"
#include "service_base/cookie_state.h"
#include "service_base/service_host.h"
#include "tests/unit/service_base/cookie_fixture.h"

namespace {

using namespace cookie_test;
using svc::StoredCookie;

const std::string kAuth = "X-NIMBO-WEBAUTH-TOKEN";

StoredCookie stored(std::string name, std::size_t value_bytes, std::string domain = ".nimbo.com",
                    std::string path = "/") {
    auto cookie = svc::capture_cookie(live(std::move(name), std::string(value_bytes, 'v'), domain), kNow);
    cookie->path = path;
    return *cookie;
}

std::vector<std::string> names(const std::vector<StoredCookie>& cookies) {
    std::vector<std::string> out;
    for (const auto& c : cookies) out.push_back(c.name);
    return out;
}

TEST(CookieBounds, LeavesOutCookiesOverTheBrowsersLimits) {
    struct Case {
        const char* what;
        StoredCookie cookie;
        bool kept;
    };
    const Case cases[] = {
        {"name and value of exactly 4096 bytes", stored("n", 4095), true},
        {"name and value of 4097 bytes", stored("n", 4096), false},
        {"a path of 1024 bytes", stored("n", 1, ".nimbo.com", "/" + std::string(1023, 'p')), true},
        {"a path of 1025 bytes", stored("n", 1, ".nimbo.com", "/" + std::string(1024, 'p')), false},
        {"a domain longer than any DNS name", stored("n", 1, std::string(250, 'a') + ".nimbo.com"), false},
        {"a sign-in cookie over 4096 bytes", stored(kAuth, 4096), false},
    };
    for (const auto& c : cases) {
        auto bounded = svc::bound_cookies({c.cookie});
        EXPECT_EQ(bounded.kept.size(), c.kept ? 1u : 0u) << c.what;
        EXPECT_EQ(bounded.left_out, c.kept ? 0u : 1u) << c.what;
    }
}

TEST(CookieBounds, OneDomainKeeps180CookiesSignInFirstAndOthersUntouched) {
    std::vector<StoredCookie> cookies;
    for (int i = 0; i < 150; ++i) cookies.push_back(stored("a" + std::to_string(i), 10, ".nimbo.com"));
    for (int i = 0; i < 50; ++i) cookies.push_back(stored("b" + std::to_string(i), 10, "www.nimbo.com"));
    cookies.push_back(stored(kAuth, 10, ".nimbo.com"));  // last in the engine's order
    for (int i = 0; i < 20; ++i) cookies.push_back(stored("id" + std::to_string(i), 10, "signin.nimboid.com"));

    auto bounded = svc::bound_cookies(cookies);
    auto kept = names(bounded.kept);
    EXPECT_EQ(bounded.left_out, 21u) << "201 of nimbo.com and its subdomains count together";
    EXPECT_NE(std::ranges::find(kept, kAuth), kept.end());
    EXPECT_EQ(std::ranges::count_if(kept, [](const std::string& n) { return n.starts_with("id"); }), 20);
    // Kept in their original order: the file does not churn when the jar's order does not.
    auto first_b = std::ranges::find(kept, "b0");
    EXPECT_TRUE(std::is_sorted(kept.begin(), first_b, [](const std::string& x, const std::string& y) {
        return std::stoi(x.substr(1)) < std::stoi(y.substr(1));
    }));
}

TEST(CookieBounds, ADomainsBytesGoToSmallCookiesBeforeAFloodOfLargeOnes) {
    std::vector<StoredCookie> cookies;
    for (int i = 0; i < 20; ++i) cookies.push_back(stored("big" + std::to_string(i), 4000));
    cookies.push_back(stored("small", 20));
    auto bounded = svc::bound_cookies(cookies);
    auto kept = names(bounded.kept);
    EXPECT_NE(std::ranges::find(kept, "small"), kept.end());
    std::size_t bytes = 0;
    for (const auto& c : bounded.kept) bytes += c.name.size() + c.value.size();
    EXPECT_LE(bytes, svc::max_domain_cookie_bytes);
    EXPECT_EQ(bounded.kept.size(), 1u + svc::max_domain_cookie_bytes / 4004) << "as many large ones as still fit";
}

TEST(CookieBounds, TheRecordSizeBoundsTheWrittenText) {
    // Quotes, backslashes and control characters grow in JSON; the estimate must still hold.
    std::vector<StoredCookie> cookies = {stored("plain", 100), stored("q", 0), stored("c", 0)};
    cookies[1].value = std::string(300, '"') + std::string(300, '\\');
    cookies[2].value = std::string(200, '\x01') + "\n\t";
    std::size_t estimate = 4;
    for (const auto& c : cookies) estimate += svc::stored_record_bytes(c);
    auto text = svc::cookies_to_json(cookies);
    ASSERT_TRUE(text);
    EXPECT_LE(text->size(), estimate);
    EXPECT_GE(text->size() + 200, estimate) << "and does not overstate it much";
}

using StoreBounds = CookieFixture;

// 3,000 cookies of 4 KB: what a page can set in one loop.
std::vector<fw::Cookie> flooded_jar() {
    std::vector<fw::Cookie> jar = {live(kAuth, "t", ".nimbo.com")};
    for (int i = 0; i < 3000; ++i) jar.push_back(live("flood" + std::to_string(i), std::string(4000, 'x'), ".nimbo.com"));
    return jar;
}

TEST_F(StoreBounds, AFloodedJarWritesABoundedStoreAndSaysSoOnce) {
    window->set_cookie_jar(flooded_jar());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    auto jar = flooded_jar();
    jar.push_back(live("pref", "a", "www.nimbo.com"));  // a change: written again, the same cookies left out
    window->set_cookie_jar(jar);
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    auto logged = ::testing::internal::GetCapturedStderr();

    auto text = store_text();
    EXPECT_LE(text.size(), svc::max_domain_cookie_bytes + 300 * 10);
    auto records = svc::parse_stored_cookies(text);
    ASSERT_TRUE(records);
    EXPECT_TRUE(svc::has_auth_name(*records));
    EXPECT_TRUE(std::ranges::any_of(*records, [](const StoredCookie& c) { return c.name == "pref"; }));
    EXPECT_EQ(std::ranges::count(logged, '\n'), 1) << logged;
    EXPECT_TRUE(logged.starts_with("[cookies] store bounds: 2992 of the web view's service cookies are not kept"))
        << logged;
    EXPECT_EQ(logged.find("xxxx"), std::string::npos) << "no cookie value in the log";
}

TEST_F(StoreBounds, AStoreOverItsBoundIsSetAsideUnreadNeverDeleted) {
    // Over the bound by its size alone: valid records, so that only the size can refuse it.
    std::vector<StoredCookie> many;
    for (int i = 0; many.size() * 4200 < svc::max_store_bytes + 4200; ++i) many.push_back(stored("c" + std::to_string(i), 4000));
    many.push_back(stored(kAuth, 10));
    write_store(many);
    auto original = store_text();
    ASSERT_GT(original.size(), svc::max_store_bytes);

    EXPECT_EQ(svc::load_stored_cookies(test.app), std::nullopt) << "the start URL's look at the store reads none";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), false);
    auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, "[cookies] cookies.json is " + std::to_string(original.size()) +
                          " bytes, over the store's bound of 1048576: set aside as cookies.json.too-large, not read\n");
    EXPECT_TRUE(window->cookie_jar_snapshot().empty());
    EXPECT_FALSE(store_exists());
    std::ifstream aside(root / "test.app" / "cookies.json.too-large", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), original);

    // A second one does not replace the first.
    write_store(many);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(svc::restore_cookies(test.app, *window, clock), false);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("set aside as cookies.json.too-large.2"), std::string::npos);
    EXPECT_TRUE(fs::exists(root / "test.app" / "cookies.json.too-large"));
}

TEST_F(StoreBounds, ARestoreWithinTheFileBoundPutsBackNoMoreThanTheBoundsAllow) {
    std::vector<StoredCookie> records;
    for (int i = 0; i < 300; ++i) records.push_back(stored("c" + std::to_string(i), 10));
    records.push_back(stored(kAuth, 10));
    write_store(records);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(svc::restore_cookies(test.app, *window, clock), true);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[cookies] restore: 121 stored cookies over the store's "
                                                            "bounds left out\n"),
              std::string::npos);
    auto jar = window->cookie_jar_snapshot();
    EXPECT_EQ(jar.size(), svc::max_cookies_per_domain);
    EXPECT_TRUE(std::ranges::any_of(jar, [](const fw::Cookie& c) { return c.name == kAuth; }));
}

using KnownStore = CookieFixture;

// Whole seconds: the one precision at which every platform's file times can be set and read back unchanged.
fs::file_time_type whole_seconds_ago(int seconds) {
    return std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::seconds(seconds);
}

// Rewrites the store's bytes in place with text of the same length and puts its modification time back: to a
// reader that goes by the file's identity it is the same file.
void scribble_keeping_identity(const fs::path& path) {
    auto modified = fs::last_write_time(path);
    auto size = fs::file_size(path);
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << std::string(size, ' ');
    fs::last_write_time(path, modified);
}

TEST_F(KnownStore, AnUnchangedFileIsNotReadAgainAChangedOneIs) {
    window->set_cookie_jar({live(kAuth, "t", ".nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    // A time that survives being put back exactly; the persist below reads the file once for it and keeps it.
    fs::last_write_time(store_path(), whole_seconds_ago(10));
    window->set_cookie_jar({live("pref", "a", ".nimbo.com")});
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    scribble_keeping_identity(store_path());
    auto scribbled = store_text();

    // The guard still knows the store holds the sign-in, without reading the (now blank) file.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), scribbled);

    // Another program's edit changes the identity: read again, found unparsable, replaced.
    fs::last_write_time(store_path(), whole_seconds_ago(5));
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live("pref", "a", ".nimbo.com")})));
}

using SaveOnAuth = CookieFixture;

TEST_F(SaveOnAuth, WritesAtOnceUntilTheStoreHoldsASignInThenLeavesItToThePoll) {
    register_tray_state();
    window->set_cookie_jar({live("pref", "a", ".nimbo.com")});
    ASSERT_TRUE(svc::save_on_auth(test.app, *window, clock));
    EXPECT_FALSE(store_exists()) << "no sign-in in the web view: nothing to save";

    window->set_cookie_jar({live(kAuth, "t1", ".nimbo.com")});
    ASSERT_TRUE(svc::save_on_auth(test.app, *window, clock));
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live(kAuth, "t1", ".nimbo.com")}))) << "the sign-in";

    // Every later load of a page that changes a cookie: no write of its own...
    for (int load = 0; load < 20; ++load) {
        window->set_cookie_jar({live(kAuth, "t1", ".nimbo.com"), live("visit", std::to_string(load), ".nimbo.com")});
        ASSERT_TRUE(svc::save_on_auth(test.app, *window, clock));
    }
    EXPECT_EQ(store_text(), *svc::cookies_to_json(captured({live(kAuth, "t1", ".nimbo.com")})));
    // ...the poll's persist writes the latest.
    ASSERT_TRUE(svc::persist_cookies(test.app, *window, clock));
    EXPECT_NE(store_text().find("\"19\""), std::string::npos);

    // After a sign-out the next sign-in lands at once again.
    svc::sign_out_now(test.app, *window, "https://www.nimbo.com/reminders", clock);
    window->set_cookie_jar({live(kAuth, "t2", ".nimbo.com")});
    ASSERT_TRUE(svc::save_on_auth(test.app, *window, clock));
    EXPECT_NE(store_text().find("t2"), std::string::npos);

    window->fail_op("cookies", "engine gone");
    svc::sign_out_now(test.app, *window, "https://www.nimbo.com/reminders", clock);
    EXPECT_EQ(svc::save_on_auth(test.app, *window, clock).error(), "cookies(): engine gone");
}

}  // namespace
