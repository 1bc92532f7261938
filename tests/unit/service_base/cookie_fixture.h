/*
 * Gives the cookie store tests a fixture that runs the store's functions against a fake app, with
 * real files in a temporary folder. Cookies put in the fake window's jar are written by the code
 * under test to the path that store_path() names, and the helpers read or write that file
 * directly, to check a save or prepare a restore. The time is fixed, so a store's expected text
 * can be computed through captured() and compared byte for byte.
 */
#pragma once
// A data folder of its own, a main window with a cookie jar, and a clock that records instead of sleeping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/system/file_ops.h"
#include "service_base/cookie_store.h"
#include "tests/support/fake_platform.h"
#include "tests/support/test_system.h"
#include "tray_base/state.h"

namespace cookie_test {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kLater = 1'900'000'000;

// The default expiry lies after kNow, so the cookie counts as live; pass nullopt for one without
// an expiry.
inline fw::Cookie live(std::string name, std::string value, std::optional<std::string> domain,
                       std::optional<std::int64_t> expires = kLater) {
    fw::Cookie cookie;
    cookie.name = std::move(name);
    cookie.value = std::move(value);
    cookie.domain = std::move(domain);
    cookie.path = "/";
    cookie.expires = expires;
    return cookie;
}

// The clock it hands out points back to this object, which therefore has to outlive every copy of
// that clock.
struct RecordingClock {
    std::mutex lock;
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void(std::size_t)> on_sleep;  // called with the number of sleeps so far

    svc::CookieClock clock() {
        return {[this](std::chrono::milliseconds delay) {
                    // The count is taken under the lock but the callback runs after its release,
                    // so on_sleep may take the lock itself to look at sleeps without a deadlock.
                    std::size_t count;
                    {
                        std::lock_guard guard(lock);
                        sleeps.push_back(delay);
                        count = sleeps.size();
                    }
                    if (on_sleep) on_sleep(count);
                },
                [] { return kNow; }};
    }
};

class CookieFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running side by side out of each
        // other's folders. The removal below clears what an ended process with the same id may
        // have left.
        root = fs::temp_directory_path() / ("svc-cookies-" + std::to_string(fw::files::process_id()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        test.platform->data_root = root;
        // The tests call the cookie operations directly, as the program's worker threads do; the exit
        // request, which the UI thread handles, is delivered through `drain()`.
        test.platform->test_thread_is_worker();
        fw::WindowOptions options;
        options.label = "main";
        options.visible = false;
        window = std::make_shared<fw::fake::FakeWindow>(options);
        test.platform->add_window(window);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path store_path() const { return root / "test.app" / "cookies.json"; }
    bool store_exists() const { return fs::exists(store_path()); }
    // Read in binary so that the text matches the file's bytes on every platform. A missing file
    // gives an empty string.
    std::string store_text() const {
        std::ifstream file(store_path(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void write_store(const std::vector<svc::StoredCookie>& cookies) const {
        fs::create_directories(store_path().parent_path());
        // The cookies must hold valid UTF-8, since the serialised result is dereferenced without a
        // check.
        std::ofstream(store_path(), std::ios::binary | std::ios::trunc) << *svc::cookies_to_json(cookies);
    }
    // Takes any text, so a test can also store what cookies_to_json would not produce.
    void write_store_text(const std::string& text) const {
        fs::create_directories(store_path().parent_path());
        std::ofstream(store_path(), std::ios::binary | std::ios::trunc) << text;
    }
    std::vector<svc::StoredCookie> captured(const std::vector<fw::Cookie>& jar) const {
        return svc::capture_cookies(jar, kNow);
    }
    std::shared_ptr<tray::TrayBaseState> register_tray_state() {
        auto state = std::make_shared<tray::TrayBaseState>();
        state->settings_path = root / "test.app" / "settings.json";
        test.app.manage(state);
        return state;
    }
    std::shared_ptr<tray::QuittingFlag> register_quitting_flag() {
        auto flag = std::make_shared<tray::QuittingFlag>();
        test.app.manage(flag);
        return flag;
    }

    fs::path root;
    fw::fake::TestApp test = fw::fake::make_test_app();
    std::shared_ptr<fw::fake::FakeWindow> window;
    RecordingClock recorder;
    // Has to stay declared after recorder, because members are initialised in declaration order
    // and this one is built from it.
    svc::CookieClock clock = recorder.clock();
};

}  // namespace cookie_test
