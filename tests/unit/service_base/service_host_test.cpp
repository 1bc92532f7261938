/*
 * Checks how the service start URL switches between the global web host and the China one, and how
 * that choice is remembered in the settings. Each fixture test places a preference in the
 * registered tray state and, if needed, a cookie store on disk, then calls initial_start_url,
 * which fixes the start URL that later note_service_host and clear_host_preference calls work
 * from. The outcome is read back in two places: current_start_url, which takes no app and so is
 * shared by the whole process, and the settings file. Since the fixture itself writes no settings
 * file, finding one proves that the code under test saved.
 */
#include "service_base/service_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/system/file_ops.h"
#include "tests/support/fake_platform.h"
#include "tray_base/state.h"

namespace {

namespace fs = std::filesystem;

// One input host and the web host it should map to; nullopt means the host is not one of the
// service's own.
struct HostCase {
    const char* host;
    std::optional<std::string> expected;
};

TEST(CanonicalWebHost, MapsOnlyTheServiceDomainsAndWebHosts) {
    const HostCase cases[] = {
        {"www.nimbo.com", "www.nimbo.com"},
        {"nimbo.com", "www.nimbo.com"},
        {"..NIMBO.COM", "www.nimbo.com"},
        {"WWW.Nimbo.Com", "www.nimbo.com"},
        {"www.nimbo.com.cn", "www.nimbo.com.cn"},
        {".nimbo.com.cn", "www.nimbo.com.cn"},
        {"nimbo.com.", std::nullopt},  // trailing dots are kept, so they never match
        {"signin.nimboid.com", std::nullopt},
        {"nimboid.com", std::nullopt},
        {"mail.nimbo.com", std::nullopt},
        {"evilnimbo.com", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::canonical_web_host(c.host), c.expected) << c.host;
}

class HostPreference : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep the folders of tests running side by side apart.
        root = fs::temp_directory_path() / ("svc-host-" + std::to_string(fw::files::process_id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same name, and its settings file
        // would spoil the checks for absence.
        fs::remove_all(root);
        fs::create_directories(root / "test.app");
        test.platform->data_root = root;
    }
    void TearDown() override { fs::remove_all(root); }

    // Puts the state in place by hand instead of loading it, so the preference exists in memory
    // only. A test can therefore tell "kept as it was" from "saved" by looking at the disk.
    std::shared_ptr<tray::TrayBaseState> register_tray_state(std::optional<fw::Json> preference = std::nullopt) {
        auto state = std::make_shared<tray::TrayBaseState>();
        state->settings_path = settings_path();
        if (preference) state->settings.extra["nimboHost"] = *preference;
        test.app.manage(state);
        return state;
    }
    fs::path settings_path() const { return root / "test.app" / "settings.json"; }
    void write_cookie_store(const std::string& text) const {
        // The temporary stream is closed at the end of this statement, so the whole text is on
        // disk before the next call reads it.
        std::ofstream(root / "test.app" / "cookies.json") << text;
    }
    // The preference as the settings file holds it; nullopt when the file or the entry is absent.
    std::optional<fw::Json> preference_on_disk() const {
        std::ifstream file(settings_path());
        if (!file) return std::nullopt;
        auto json = fw::Json::parse(file);
        // Checked first because a stored null would otherwise look the same as a missing entry.
        if (!json.contains("nimboHost")) return std::nullopt;
        return json["nimboHost"];
    }

    // Builds a store with a single cookie. Name and domain are pasted in unescaped, so they must
    // not contain quotes or backslashes.
    static std::string auth_cookie_store(const std::string& name, const std::string& domain) {
        return R"([{"url":"https://x/","name":")" + name + R"(","value":"v","domain":")" + domain +
               R"(","path":"/","secure":true,"httpOnly":true,"expirationDate":4102444800,"sameSite":"lax"}])";
    }

    fs::path root;
    fw::fake::TestApp test = fw::fake::make_test_app();
};

// One start-up: what is on record beforehand, the URL asked for, and what should come out in
// memory and on disk.
struct StartCase {
    const char* name;
    std::optional<fw::Json> preference;
    std::string cookie_store;  // "" for none
    std::string start_text;
    std::string expected_url;
    std::optional<fw::Json> written_preference;  // what the settings file got; nullopt when it was not written
};

TEST_F(HostPreference, InitialStartUrlChoosesTheHost) {
    const std::string global = "https://www.nimbo.com/reminders";
    const std::string china = "https://www.nimbo.com.cn/reminders";
    const StartCase cases[] = {
        {"nothing on record", std::nullopt, "", global, global, std::nullopt},
        {"stored China preference, already in line", fw::Json("www.nimbo.com.cn"), "", global, china, std::nullopt},
        {"preference given as the bare domain", fw::Json("nimbo.com.cn"), "", global, china,
         fw::Json("www.nimbo.com.cn")},
        {"number preference ignored", fw::Json(5), "", global, global, std::nullopt},
        {"preference for another site ignored", fw::Json("example.com"), "", global, global, std::nullopt},
        {"China auth cookie of an identity subdomain wins over a global preference", fw::Json("www.nimbo.com"),
         auth_cookie_store("x-nimbo-webauth-token", ".auth.nimboid.com.cn"), global, china,
         fw::Json("www.nimbo.com.cn")},
        {"China auth cookie with no preference", std::nullopt,
         auth_cookie_store("X-NIMBO-WEB-SESSION-TOKEN", "nimbo.com.cn"), global, china, fw::Json("www.nimbo.com.cn")},
        {"global auth cookie leaves the China preference", fw::Json("www.nimbo.com.cn"),
         auth_cookie_store("X-NIMBO-WEBAUTH-TOKEN", ".nimbo.com"), global, china, std::nullopt},
        {"China cookie that is not a sign-in cookie", std::nullopt, auth_cookie_store("theme", ".nimbo.com.cn"), global,
         global, std::nullopt},
        {"look-alike domain is not the China service", std::nullopt,
         auth_cookie_store("X-NIMBO-WEBAUTH-TOKEN", "evilnimbo.com.cn"), global, global, std::nullopt},
        {"query and fragment kept", fw::Json("nimbo.com.cn"), "", global + "?a=1#top", china + "?a=1#top",
         fw::Json("www.nimbo.com.cn")},
        {"unparsable start text falls back to the global root", std::nullopt, "", "not a url", "https://www.nimbo.com/",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cookie and settings files from the case before would otherwise count as this case's
        // record.
        fs::remove_all(root / "test.app");
        fs::create_directories(root / "test.app");
        // A new app drops the tray state registered for the previous case; its platform is new
        // too, so the data root has to be set again.
        test = fw::fake::make_test_app();
        test.platform->data_root = root;
        register_tray_state(c.preference);
        // The store must be there before initial_start_url runs, as the sign-in is looked up
        // during that call.
        if (!c.cookie_store.empty()) write_cookie_store(c.cookie_store);

        auto url = svc::initial_start_url(test.app, c.start_text);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(*url, c.expected_url);
        // The value is process-wide, so this also shows that each call replaces what the previous
        // case left.
        EXPECT_EQ(svc::current_start_url(), c.expected_url);
        EXPECT_EQ(preference_on_disk(), c.written_preference);
    }
}

// With no tray state there is no preference to read or save, yet the sign-in cookie still picks
// the host and a noted host still moves the start URL.
TEST_F(HostPreference, WithoutTrayStateTheStartUrlStillFollowsTheSignIn) {
    write_cookie_store(auth_cookie_store("X-NIMBO-WEBAUTH-TOKEN", "www.nimbo.com.cn"));
    auto url = svc::initial_start_url(test.app, "https://www.nimbo.com/reminders");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "https://www.nimbo.com.cn/reminders");
    EXPECT_FALSE(fs::exists(settings_path()));

    svc::note_service_host(test.app, "www.nimbo.com");
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com/reminders");
    svc::clear_host_preference(test.app);  // nothing to clear, nothing to crash on
}

TEST_F(HostPreference, NoteServiceHostWritesOncePerChangeAndMovesTheStartUrl) {
    auto state = register_tray_state(fw::Json("www.nimbo.com"));
    ASSERT_TRUE(svc::initial_start_url(test.app, "https://www.nimbo.com/reminders?x=1"));

    svc::note_service_host(test.app, "www.nimbo.com.cn");
    EXPECT_EQ(preference_on_disk(), fw::Json("www.nimbo.com.cn"));
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders?x=1");

    // Further pages on the same host write nothing more: the file, once removed, stays away.
    fs::remove(settings_path());
    svc::note_service_host(test.app, "www.nimbo.com.cn");
    // Brought to its www form before the comparison, so this spelling counts as the same host and
    // causes no write.
    svc::note_service_host(test.app, ".NIMBO.com.cn");
    EXPECT_FALSE(fs::exists(settings_path()));

    // Hosts that are not service web hosts change nothing.
    svc::note_service_host(test.app, "signin.nimboid.com");
    svc::note_service_host(test.app, "example.com");
    EXPECT_FALSE(fs::exists(settings_path()));
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders?x=1");

    // The bare domain is saved in its www form, and the path and query given at the start survive
    // the second move as well.
    svc::note_service_host(test.app, "nimbo.com");
    EXPECT_EQ(preference_on_disk(), fw::Json("www.nimbo.com"));
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com/reminders?x=1");
    // The settings are read under the lock that the state keeps for them.
    std::lock_guard guard(state->settings_lock);
    EXPECT_EQ(state->settings.extra.at("nimboHost"), fw::Json("www.nimbo.com"));
}

TEST_F(HostPreference, ANumberPreferenceIsReplacedByTheNextHostSeen) {
    register_tray_state(fw::Json(42));
    ASSERT_TRUE(svc::initial_start_url(test.app, "https://www.nimbo.com/reminders"));
    EXPECT_FALSE(fs::exists(settings_path()));
    // The start URL is on this host already, but a write still follows, because the comparison is
    // with the stored preference and 42 is not a host.
    svc::note_service_host(test.app, "www.nimbo.com");
    EXPECT_EQ(preference_on_disk(), fw::Json("www.nimbo.com"));
}

TEST_F(HostPreference, ClearingRemovesTheEntryButKeepsTheStartUrlHost) {
    auto state = register_tray_state(fw::Json("www.nimbo.com"));
    ASSERT_TRUE(svc::initial_start_url(test.app, "https://www.nimbo.com/reminders"));
    svc::note_service_host(test.app, "www.nimbo.com.cn");

    svc::clear_host_preference(test.app);
    // preference_on_disk also gives nullopt for a missing file, so the file's existence is
    // asserted separately to show that only the entry went.
    ASSERT_TRUE(fs::exists(settings_path()));
    EXPECT_EQ(preference_on_disk(), std::nullopt);
    EXPECT_EQ(svc::current_start_url(), "https://www.nimbo.com.cn/reminders");

    // Clearing an absent entry does not write.
    fs::remove(settings_path());
    svc::clear_host_preference(test.app);
    EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(HostPreference, SaveFailuresAreLoggedAndTheValueStaysInMemory) {
    auto state = register_tray_state();
    // A settings path below a regular file cannot be written.
    std::ofstream(root / "blocker") << "x";
    state->settings_path = root / "blocker" / "settings.json";
    // Succeeds in spite of the bad path, because with nothing on record there is nothing to save.
    ASSERT_TRUE(svc::initial_start_url(test.app, "https://www.nimbo.com/reminders"));

    ::testing::internal::CaptureStderr();
    svc::note_service_host(test.app, "www.nimbo.com.cn");
    // Clearing an absent entry writes nothing, so the second log line appears only if the noted
    // host stayed in memory after its save failed.
    svc::clear_host_preference(test.app);
    auto logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("[nimbo] save host preference: "), std::string::npos) << logged;
    EXPECT_NE(logged.find("[nimbo] clear host preference: "), std::string::npos) << logged;
    std::lock_guard guard(state->settings_lock);
    // The removal holds in memory too, although saving it failed.
    EXPECT_FALSE(state->settings.extra.contains("nimboHost"));
}

}  // namespace
