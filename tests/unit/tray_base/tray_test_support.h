/*
 * Lets tests drive the tray shell without real waiting or background threads. SetUp resets the
 * library's global window flags and installs runtime hooks that record each sleep and keep each
 * requested thread, so a test decides when, or whether, a thread body runs. A test then usually
 * registers state with install_state, adds fake windows, calls the library and inspects what was
 * recorded. TrayTest builds on this with the product's configuration and the platform's autostart
 * and message box services.
 */
#pragma once
// Shared set-up for the tray shell's tests: an application on the fake platform with `TrayBaseState`
// registered, and the library's sleeps, waits and threads under the test's control.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/file_ops.h"
#include "framework/system/thread_name.h"
#include "framework/updater/semver.h"
#include "tests/support/fake_platform.h"
#include "tray_base/runtime.h"
#include "tray_base/state.h"
#include "tray_base/window_state.h"

namespace tray_test {

namespace fs = std::filesystem;

inline fw::WindowOptions window_options(std::string label) {
    fw::WindowOptions options;
    options.label = std::move(label);
    options.visible = false;
    return options;
}

// A missing file reads as an empty string, so a test that cares about the difference must check
// existence separately.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A thread the library asked to start, kept for the test to run (or not).
struct StartedThread {
    std::string name;
    std::function<void()> body;
};

// Holds the fake app and everything the hooks record. The hooks point back at this object, so they
// must not outlive it.
class TrayFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(fw::files::create_unique_private_dir(fs::temp_directory_path(), "tray-test-", root), 0);
        // These flags are globals and would otherwise carry over from the test before.
        tray::main_window_visible = false;
        tray::main_window_shown = false;
        tray::startup_applied = false;
        tray::runtime::set_hooks({
            .sleep = [this](std::chrono::milliseconds d) { on_sleep(d); },
            .wait = {},
            .start_thread =
                [this](const std::string& name, std::function<void()> body) {
                    // Hooks may be called from threads other than the test's, so the records are
                    // guarded.
                    std::lock_guard guard(lock);
                    threads.push_back({name, std::move(body)});
                    // Reports success although nothing runs yet; the library carries on as if the
                    // thread had started.
                    return true;
                },
        });
    }
    void TearDown() override {
        // Replaces the hooks that captured this fixture before it is destroyed.
        tray::runtime::set_hooks({});
        fs::remove_all(root);
    }

    // Returns at once, so no time passes. A derived fixture can override it to act in the middle
    // of a library wait.
    virtual void on_sleep(std::chrono::milliseconds d) {
        std::lock_guard guard(lock);
        sleeps.push_back(d.count());
    }

    // Registers the tray shell's state as init_tray_base would, with a settings file in the temp folder.
    tray::TrayBaseState& install_state(tray::TrayBaseConfig config = {}, tray::PersistedSettings settings = {}) {
        auto state = std::make_shared<tray::TrayBaseState>();
        state->product_title = config.product_title;
        state->settings_path = root / "settings.json";
        state->main_window_label = config.main_window_label;
        // Taken as given: no file is read or written, and the values are not normalised.
        state->settings = std::move(settings);
        state->extra_menu_items = config.extra_menu_items;
        state->show_hide_item = config.show_hide_item;
        state->show_always_on_top_item = config.show_always_on_top_item;
        state->show_window_on_start = config.show_window_on_start;
        app.manage<tray::TrayBaseState>(state);
        app.manage<tray::QuittingFlag>(std::make_shared<tray::QuittingFlag>());
        // The reference stays valid after the local pointer is gone because the app shares
        // ownership of the state.
        return *state;
    }

    std::shared_ptr<fw::fake::FakeWindow> add_window(std::string label = "main") {
        auto window = std::make_shared<fw::fake::FakeWindow>(window_options(std::move(label)));
        platform->add_window(window);
        return window;
    }

    std::vector<StartedThread> take_threads() {
        std::lock_guard guard(lock);
        // Hands over the threads and leaves the list empty. The caller runs the bodies after the
        // lock is released, so a body may itself sleep or start threads without deadlocking.
        return std::exchange(threads, {});
    }

    std::vector<std::pair<std::string, std::string>> page_events() {
        // Copied under the platform's lock, so the result can be examined while other threads add
        // events.
        std::lock_guard guard(platform->lock);
        return platform->page_events;
    }

    fw::fake::TestApp test = fw::fake::make_test_app();
    // Both references bind to members of test, so test must be declared first. Assigning a new
    // value to test keeps them valid, since the object itself stays in place.
    fw::App& app = test.app;
    std::shared_ptr<fw::fake::FakePlatform>& platform = test.platform;
    fs::path root;

    std::mutex lock;
    std::vector<long> sleeps;
    std::vector<StartedThread> threads;
};

inline fw::AppConfig product_config() {
    fw::AppConfig config;
    config.identifier = "com.nimbo.reminders";
    config.product_name = "Nimbo Reminders";
    config.package.name = "Nimbo Reminders";
    config.package.version = *fw::parse_semver("2.0.7");
    config.default_window_icon = fw::Icon{1, 1, {255, 0, 0, 255}};
    return config;
}

inline tray::TrayBaseConfig product_tray_config() {
    tray::TrayBaseConfig config;
    config.product_title = "Nimbo Reminders";
    config.extra_menu_items = {{"refresh", "Refresh"}, {"sign-out", "Sign Out"}};
    config.show_hide_item = false;
    config.show_always_on_top_item = false;
    return config;
}

inline std::string thread_name() { return fw::thread_name(); }

// Polls for a condition met by another thread; the limit only guards against a hang.
template <class Fn>
bool eventually(Fn done) {
    // 2000 rounds of 5 ms allow at least ten seconds before giving up.
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class TrayTest : public TrayFixture {
protected:
    // Swaps in the configured app before SetUp registers anything, as whatever the old app managed
    // would be lost.
    TrayTest() { test = fw::fake::make_test_app(product_config()); }
    void SetUp() override {
        // Must run first: it creates the folder and installs the hooks.
        TrayFixture::SetUp();
        app.manage<fw::Autostart>(platform->autostart);
        app.manage<fw::MessageBoxes>(platform->message_boxes);
    }
};

}  // namespace tray_test
