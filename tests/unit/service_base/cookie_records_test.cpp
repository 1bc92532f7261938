/*
 * Checks how cookies are turned into stored records and back, without a web view. A live cookie
 * passes the service domain test and is captured as a record, records are written as JSON and
 * parsed again, and a parsed record is normalised before it is mapped to a web view cookie. The
 * snapshot tests cover the comparison text that tells whether a write is needed. Most tests are
 * tables of plain values with a fixed time; the last one loads real files from a temporary folder.
 */
#include "service_base/cookie_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/system/file_ops.h"
#include "tests/support/fake_platform.h"

namespace {

namespace fs = std::filesystem;
using svc::StoredCookie;

constexpr std::int64_t kNow = 1'700'000'000;
// 180 days in seconds: 180 * 86,400.
constexpr std::int64_t kLifetime = 15'552'000;

// Leading dots and letter case do not matter, and a subdomain counts at any depth. The match must
// begin at a label: "evilnimbo.com" merely ends in the right letters, and "nimbo.com.evil" has the
// name in the wrong place.
TEST(CookieNames, ServiceDomainTest) {
    const std::pair<const char*, bool> cases[] = {
        {"nimbo.com", true},
        {".nimbo.com", true},
        {"WWW.NIMBO.COM", true},
        {"..nimboid.com.cn", true},
        {"auth.nimboid.com", true},
        {"a.b.nimbo.com.cn", true},
        {"evilnimbo.com", false},
        {"nimbo.com.evil", false},
        {"nimbo.co", false},
        {"", false},
        {".", false},
        {"example.com", false},
    };
    for (auto [domain, expected] : cases) EXPECT_EQ(svc::is_service_domain(domain), expected) << domain;
}

// The whole name has to match, so a known name with "-2" added is not a sign-in cookie.
TEST(CookieNames, AuthCookieNamesIgnoreAsciiCase) {
    EXPECT_TRUE(svc::is_auth_cookie_name("X-NIMBO-WEBAUTH-TOKEN"));
    EXPECT_TRUE(svc::is_auth_cookie_name("x-nimbo-web-session-token"));
    EXPECT_FALSE(svc::is_auth_cookie_name("X-NIMBO-WEBAUTH-TOKEN-2"));
    EXPECT_FALSE(svc::is_auth_cookie_name("session"));
    EXPECT_FALSE(svc::is_auth_cookie_name(""));
}

TEST(CookieNames, StoredDomain) {
    const std::pair<const char*, const char*> cases[] = {
        {"nimbo.com", ".nimbo.com"},
        {" Nimbo.COM \t", ".nimbo.com"},
        {".NIMBO.com", ".nimbo.com"},
        {"NimboID.com.CN", ".nimboid.com.cn"},
        {"www.Nimbo.com", "www.nimbo.com"},
        {"example.com", "example.com"},
        {"..nimbo.com", "..nimbo.com"},
        {"", ""},
        {"   ", ""},
    };
    for (auto [domain, expected] : cases) EXPECT_EQ(svc::stored_domain(domain), expected) << domain;
}

// The value is derived from the name, so a record that mixed up two cookies would show. Attributes
// left alone are captured as path "/", secure, not HTTP-only, "lax" and an expiry 180 days after
// now.
fw::Cookie live(std::string name, std::optional<std::string> domain) {
    fw::Cookie cookie;
    cookie.name = std::move(name);
    cookie.value = "v-" + cookie.name;
    cookie.domain = std::move(domain);
    return cookie;
}

TEST(CookieCapture, TurnsLiveCookiesIntoStoredOnes) {
    auto full = live("pref", "www.nimbo.com");
    full.path = "/app";
    full.expires = 2'000'000'000;
    full.secure = false;
    full.http_only = true;
    full.same_site = fw::SameSite::strict;

    auto bare = live("X-NIMBO-WEBAUTH-TOKEN", ".nimbo.com");
    bare.same_site = fw::SameSite::none;

    // An empty path is not the same as one left alone: it is stored as it is, and the record's url
    // then ends at the host without a slash.
    auto empty_path = live("e", "auth.nimboid.com");
    empty_path.path = "";
    empty_path.same_site = fw::SameSite::lax;

    struct Case {
        const char* name;
        fw::Cookie cookie;
        std::int64_t now;
        std::optional<StoredCookie> expected;
    };
    // The records are positional: url, name, value, domain, path, secure, HTTP-only, expiry,
    // same-site. The url is https even for a cookie that is not secure, and its host has no
    // leading dot. A time before the epoch counts as 0, so now = -5 gives an expiry of kLifetime
    // and not kLifetime - 5.
    const Case cases[] = {
        {"subdomain host-only keeps its host", full, kNow,
         StoredCookie{"https://www.nimbo.com/app", "pref", "v-pref", "www.nimbo.com", "/app", false, true,
                      2'000'000'000, "strict"}},
        {"bare service domain with a dot, session cookie", bare, kNow,
         StoredCookie{"https://nimbo.com/", "X-NIMBO-WEBAUTH-TOKEN", "v-X-NIMBO-WEBAUTH-TOKEN", ".nimbo.com", "/", true,
                      false, kNow + kLifetime, "no_restriction"}},
        {"bare service domain without a dot gets one", live("h", "Nimbo.com.cn"), kNow,
         StoredCookie{"https://nimbo.com.cn/", "h", "v-h", ".nimbo.com.cn", "/", true, false, kNow + kLifetime, "lax"}},
        {"only one leading dot is removed", live("d", "..nimbo.com"), kNow,
         StoredCookie{"https://nimbo.com/", "d", "v-d", ".nimbo.com", "/", true, false, kNow + kLifetime, "lax"}},
        {"an empty path stays empty", empty_path, kNow,
         StoredCookie{"https://auth.nimboid.com", "e", "v-e", "auth.nimboid.com", "", true, false, kNow + kLifetime,
                      "lax"}},
        {"clock before the epoch", live("c", "www.nimbo.com"), -5,
         StoredCookie{"https://www.nimbo.com/", "c", "v-c", "www.nimbo.com", "/", true, false, kLifetime, "lax"}},
        {"unrelated domain left out", live("x", "example.com"), kNow, std::nullopt},
        {"look-alike domain left out", live("x", ".evilnimbo.com"), kNow, std::nullopt},
        {"no domain left out", live("x", std::nullopt), kNow, std::nullopt},
        {"empty domain left out", live("x", ""), kNow, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::capture_cookie(c.cookie, c.now), c.expected) << c.name;

    // Capturing a jar drops the unrelated cookie and keeps the order of the others: captured[0] is
    // "pref", so it alone holds no sign-in name.
    auto captured = svc::capture_cookies({full, live("x", "example.com"), bare}, kNow);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_TRUE(svc::has_auth_name(captured));
    EXPECT_FALSE(svc::has_auth_name({captured[0]}));
}

TEST(CookieRestore, NormalisesRecordsBeforeTheyGoBack) {
    struct Case {
        const char* name;
        StoredCookie input, expected;
    };
    const Case cases[] = {
        {"expired gets 180 days from now",
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow - 1, "lax"},
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow + kLifetime, "lax"}},
        {"expiring right now is expired",
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow, "lax"},
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow + kLifetime, "lax"}},
        {"live expiry kept",
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow + 1, "lax"},
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, kNow + 1, "lax"}},
        {"domain, path and url rebuilt",
         {"", "a", "1", " NIMBO.COM", "", false, true, kNow + 9, "strict"},
         {"https://nimbo.com/", "a", "1", ".nimbo.com", "/", false, true, kNow + 9, "strict"}},
        {"a given url is kept",
         {"https://x/", "a", "1", "www.nimbo.com", "/p", true, false, kNow + 9, "lax"},
         {"https://x/", "a", "1", "www.nimbo.com", "/p", true, false, kNow + 9, "lax"}},
    };
    // Each case is copied because normalise_for_restore changes the record in place and the table
    // is const.
    for (auto c : cases) {
        svc::normalise_for_restore(c.input, kNow);
        EXPECT_EQ(c.input, c.expected) << c.name;
    }
}

TEST(CookieRestore, MapsRecordsToWebViewCookies) {
    StoredCookie stored{"https://nimbo.com/", "a", "1", ".nimbo.com", "/p", false, true, 1234, "lax"};
    auto cookie = svc::to_web_cookie(stored);
    EXPECT_EQ(cookie.name, "a");
    EXPECT_EQ(cookie.value, "1");
    EXPECT_EQ(cookie.domain, ".nimbo.com");
    EXPECT_EQ(cookie.path, "/p");
    EXPECT_EQ(cookie.expires, 1234);
    EXPECT_EQ(cookie.secure, false);
    EXPECT_EQ(cookie.http_only, true);

    // The text is compared exactly, so "Strict" with a capital falls back to lax like any unknown
    // value. Capturing writes "no_restriction", but "none" is read as the same setting.
    const std::pair<const char*, fw::SameSite> same_site[] = {
        {"none", fw::SameSite::none}, {"no_restriction", fw::SameSite::none}, {"strict", fw::SameSite::strict},
        {"lax", fw::SameSite::lax},   {"Strict", fw::SameSite::lax},          {"", fw::SameSite::lax},
    };
    for (auto [text, expected] : same_site) {
        stored.same_site = text;
        EXPECT_EQ(svc::to_web_cookie(stored).same_site, expected) << text;
    }
}

TEST(CookieSnapshot, IdentifiesNamesDomainsAndValuesOnly) {
    StoredCookie a{"https://nimbo.com/", "a", "1", ".nimbo.com", "/", true, false, 100, "lax"};
    StoredCookie b{"https://www.nimbo.com/", "b", "2", "www.nimbo.com", "/", true, false, 100, "lax"};
    EXPECT_EQ(svc::snapshot({}), "");
    // Each record becomes name, domain and value on lines of their own, and the records are
    // sorted, so the jar's order has no effect. The separating NUL is added as a char because
    // inside the literal it would end the string.
    EXPECT_EQ(svc::snapshot({b, a}), std::string("a\n.nimbo.com\n1") + '\0' + "b\nwww.nimbo.com\n2");
    EXPECT_EQ(svc::snapshot({a, b}), svc::snapshot({b, a}));

    auto later = a;
    later.expiration_date = 999;
    later.path = "/other";
    later.secure = false;
    EXPECT_EQ(svc::snapshot({later, b}), svc::snapshot({a, b})) << "an expiry-only change needs no write";

    auto changed = a;
    changed.value = "other";
    EXPECT_NE(svc::snapshot({changed, b}), svc::snapshot({a, b})) << "a value change needs a write";

    auto undotted = a;
    undotted.domain = "NIMBO.com";
    EXPECT_EQ(svc::snapshot({undotted}), svc::snapshot({a})) << "domains compare as stored";
}

TEST(CookieStoreFormat, WritesTwoSpacePrettyJsonInFieldOrder) {
    EXPECT_EQ(svc::cookies_to_json({}), "[]");
    StoredCookie a{"https://nimbo.com/", "X-NIMBO-WEBAUTH-TOKEN", "t\"ok", ".nimbo.com", "/", true, true,
                   1893456000,           "no_restriction"};
    const char* expected = R"([
  {
    "url": "https://nimbo.com/",
    "name": "X-NIMBO-WEBAUTH-TOKEN",
    "value": "t\"ok",
    "domain": ".nimbo.com",
    "path": "/",
    "secure": true,
    "httpOnly": true,
    "expirationDate": 1893456000,
    "sameSite": "no_restriction"
  }
])";
    EXPECT_EQ(svc::cookies_to_json({a}), expected);

    // The same record twice comes back twice: neither writing nor reading merges duplicates.
    auto round_trip = svc::parse_stored_cookies(*svc::cookies_to_json({a, a}));
    ASSERT_TRUE(round_trip);
    EXPECT_EQ(*round_trip, (std::vector<StoredCookie>{a, a}));

    auto bad = a;
    // The byte 0xff cannot occur in UTF-8, so the whole serialisation fails instead of writing a
    // damaged value.
    bad.value = "\xff";
    auto failed = svc::cookies_to_json({bad});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "serialise: a cookie holds text that is not UTF-8") << "no byte of a value is shown";
}

// Builds one JSON record and leaves out the named field or, given a replacement, puts that in as
// raw JSON; a string replacement must bring its own quotes. An empty field name matches nothing
// and yields the complete record.
std::string record_without(const std::string& field, const std::string& replacement = "") {
    const std::pair<std::string, std::string> fields[] = {
        {"url", R"("https://nimbo.com/")"},
        {"name", R"("a")"},
        {"value", R"("1")"},
        {"domain", R"(".nimbo.com")"},
        {"path", R"("/")"},
        {"secure", "true"},
        {"httpOnly", "false"},
        {"expirationDate", "1893456000"},
        {"sameSite", R"("lax")"},
    };
    std::string text = "{";
    for (const auto& [key, value] : fields) {
        if (key == field && replacement.empty()) continue;
        // The text starts as "{" with size 1, so the comma is left out before the first field
        // written, even when "url" is the one skipped.
        if (text.size() > 1) text += ",";
        text += "\"" + key + "\":" + (key == field ? replacement : value);
    }
    return text + "}";
}

// A valid record stands before each incomplete one, which shows that nothing is salvaged from the
// store. "url" is not in the list because a record may lack it.
TEST(CookieStoreFormat, ReadingRejectsTheWholeStoreForOneBadRecord) {
    const std::string good = record_without("");
    for (const char* field : {"name", "value", "domain", "path", "secure", "httpOnly", "expirationDate", "sameSite"})
        EXPECT_EQ(svc::parse_stored_cookies("[" + good + "," + record_without(field) + "]"), std::nullopt)
            << "missing " << field;

    // 9223372036854775808 is one more than a signed 64-bit integer can hold. A url may be absent,
    // but when present it has to be a string, so null is refused.
    const std::pair<const char*, const char*> wrong_types[] = {
        {"secure", R"("true")"},
        {"httpOnly", "1"},
        {"expirationDate", "1.5"},
        {"expirationDate", R"("1")"},
        {"expirationDate", "9223372036854775808"},
        {"url", "null"},
        {"name", "7"},
    };
    for (auto [field, value] : wrong_types)
        EXPECT_EQ(svc::parse_stored_cookies("[" + record_without(field, value) + "]"), std::nullopt)
            << field << " = " << value;

    for (const char* text : {"", "{}", "[1]", "[", "null", R"({"url":"x"})"})
        EXPECT_EQ(svc::parse_stored_cookies(text), std::nullopt) << text;

    // An empty array is a valid store for the parser, whereas load_stored_cookies gives nullopt
    // for the same text.
    EXPECT_EQ(svc::parse_stored_cookies("[]"), std::vector<StoredCookie>{});
    auto negative = svc::parse_stored_cookies("[" + record_without("expirationDate", "-1") + "]");
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->front().expiration_date, -1);
}

// The parser reports a missing url as an empty string, which is the value normalise_for_restore
// takes as the sign to build one.
TEST(CookieStoreFormat, ARecordWithoutUrlIsReadAndItsUrlRebuilt) {
    auto read = svc::parse_stored_cookies("[" + record_without("url") + "]");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().url, "");
    svc::normalise_for_restore(read->front(), kNow);
    EXPECT_EQ(read->front().url, "https://nimbo.com/");
}

TEST(CookieStoreFile, LoadingGivesNothingForMissingUnreadableOrEmptyStores) {
    auto root = fs::temp_directory_path() / ("svc-records-" + std::to_string(fw::files::process_id()));
    fs::remove_all(root);
    fs::create_directories(root / "test.app");
    auto test = fw::fake::make_test_app();

    // The fake platform has no data folder until data_root is set below, so this part has to come
    // first.
    auto unknown = svc::cookie_file_path(test.app);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "app_data_dir: no data folder");
    EXPECT_EQ(svc::load_stored_cookies(test.app), std::nullopt);

    test.platform->data_root = root;
    auto path = root / "test.app" / "cookies.json";
    EXPECT_EQ(svc::cookie_file_path(test.app), path);
    EXPECT_EQ(svc::load_stored_cookies(test.app), std::nullopt) << "missing";
    for (const char* text : {"[]", "", "not json", "[{\"name\":\"a\"}]"}) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next line loads it.
        std::ofstream(path, std::ios::trunc) << text;
        EXPECT_EQ(svc::load_stored_cookies(test.app), std::nullopt) << text;
    }
    std::ofstream(path, std::ios::trunc) << "[" << record_without("") << "]";
    auto loaded = svc::load_stored_cookies(test.app);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->front().name, "a");
    fs::remove_all(root);
}

}  // namespace
