#pragma once
// A platform for unit tests of the shells: no display, everything recorded. Posted tasks queue up until the
// test runs them with `drain()`, so a test decides when "the UI thread" turns.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/app.h"
#include "framework/platform_base.h"

namespace fw::fake {

// Thrown by the fake restart on the UI thread, which cannot replace the test process.
struct RestartRequested : std::runtime_error {
    RestartRequested() : std::runtime_error("restart") {}
};

class FakeWindow : public Window {
public:
    explicit FakeWindow(WindowOptions options) : options(std::move(options)) {}

    std::string label() const override { return options.label; }
    Result<> show() override { return record("show", [&] { visible = true; minimized = false; }); }
    Result<> hide() override { return record("hide", [&] { visible = false; }); }
    Result<> minimize() override { return record("minimize", [&] { minimized = true; }); }
    Result<> unminimize() override { return record("unminimize", [&] { minimized = false; }); }
    Result<> maximize() override { return record("maximize", [&] { maximized = true; }); }
    Result<> unmaximize() override { return record("unmaximize", [&] { maximized = false; }); }
    Result<bool> is_maximized() override;
    Result<bool> is_visible() override;
    Result<> set_focus() override { return record("set_focus", [&] { focused = true; }); }
    Result<> bring_to_front() override { return record("bring_to_front", [&] { visible = true; minimized = false; }); }
    Result<> set_always_on_top(bool on) override {
        return record(on ? "set_always_on_top:true" : "set_always_on_top:false", [&] { always_on_top = on; });
    }
    Result<> set_decorations(bool on) override {
        return record(on ? "set_decorations:true" : "set_decorations:false", [&] { decorations = on; });
    }
    Result<> set_shadow(bool on) override {
        return record(on ? "set_shadow:true" : "set_shadow:false", [&] { shadow = on; });
    }
    Result<> set_background_color(Rgba colour) override;
    Result<> set_webview_background_color(Rgba colour) override;
    Result<> set_native_opacity(std::uint8_t alpha) override;
    Result<> destroy() override { return record("destroy", [&] { destroyed = true; }); }
    Result<> eval(const std::string& script) override;
    Result<> navigate(const std::string& url) override;
    std::string url() override;
    Result<> reload() override { return record("reload", [&] { ++reloads; }); }
    Result<> set_zoom(double level) override;
    // What the test says the user did, as a backend that sees the input would report it (see `input`).
    UserInput user_input() override {
        std::lock_guard guard(lock);
        return input;
    }

    Result<std::vector<Cookie>> cookies(Timeout timeout) override;
    Result<> delete_cookie(const Cookie& cookie, Timeout timeout) override;
    Result<CookieApplyReport> add_cookies(const std::vector<Cookie>& cookies, Timeout timeout) override;
    Result<> clear_browsing_data(Timeout timeout) override;

    // What the test sees and steers. Guarded by `lock` (cookie calls come from worker threads).
    std::vector<std::string> calls_snapshot();
    std::vector<std::string> navigations_snapshot();
    std::vector<Cookie> cookie_jar_snapshot();
    void set_cookie_jar(std::vector<Cookie> jar);
    void fail_all(std::string reason);   // every operation fails with this reason from now on
    void fail_op(std::string op, std::string reason);  // one operation ("navigate", "cookies", "add_cookies" ...)
    // Runs inside every cookie call, after the call has done its work (or failed) and before it returns (outside
    // `lock`): a test pauses a worker there to force an interleaving.
    std::function<void(const std::string& call)> after_cookie_call;
    // Whether the calling thread is the UI thread; set by the platform that holds the window. The real engine
    // refuses cookie calls there (its answer would arrive on the thread that is waiting for it), and so does this.
    std::function<bool()> on_ui_thread;

    WindowOptions options;
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<Cookie> jar;
    std::string current_url;
    bool visible = false, minimized = false, maximized = false, focused = false, always_on_top = false;
    bool decorations = true, shadow = false, destroyed = false;
    std::optional<std::uint8_t> native_alpha;
    std::optional<double> zoom;
    int reloads = 0;
    UserInput input{true, std::nullopt};  // observed, and no press or key yet
    std::optional<Rgba> background, webview_background;
    std::string fail_everything;
    std::map<std::string, std::string> failing_ops;

private:
    template <class Fn>
    Result<> record(const std::string& call, Fn apply) {
        std::lock_guard guard(lock);
        calls.push_back(call);
        if (auto error = failure_for(call)) return fail(*error);
        apply();
        return {};
    }
    std::optional<std::string> failure_for(const std::string& call);
    std::optional<std::string> refuse_cookie_call(const std::string& call);
    void paused(const std::string& call);
};

class FakeTray : public TrayIcon {
public:
    explicit FakeTray(TrayOptions options) : options(std::move(options)), menu(this->options.menu) {}
    std::string id() const override { return options.id; }
    Result<> set_menu(Menu m) override;
    Result<> set_tooltip(const std::string& text) override;
    Result<> set_visible(bool on) override;

    TrayOptions options;
    std::mutex lock;
    Menu menu;
    bool visible = true;
    int menu_sets = 0;
};

struct FakeUrlOpener : UrlOpener {
    Result<> open_url(const std::string& url) override;
    std::mutex lock;
    std::vector<std::string> opened;
    std::string fail_with;
};

struct FakeNotifier : Notifier {
    Result<> notify(const std::string& title, const std::string& body) override;
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> shown;
};

struct FakeAutostart : Autostart {
    Result<> enable() override;
    Result<> disable() override;
    Result<bool> is_enabled() override;
    std::mutex lock;
    bool enabled = false;
    std::vector<std::string> calls;
    std::string fail_with;
};

struct FakeMessageBoxes : MessageBoxes {
    void info(const std::string& title, const std::string& body) override;
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> shown;
};

// The registries, their refusals and the facilities' registration are the real platforms' own (PlatformBase);
// what would end or replace the process, and the delivery to pages, is recorded instead.
class FakePlatform : public PlatformBase {
public:
    FakePlatform();

    [[noreturn]] void run(PlatformHooks hooks) override;
    bool post(std::function<void()> task) override;
    bool is_ui_thread() const override;
    // Recorded at once, so that a test reads them without turning the UI thread.
    void emit_to_pages(std::string_view event, const std::string& payload_json) override;
    // Runs the run-event hook at once and records whether it held the request back; the process goes on.
    void request_exit(int code) override;
    Result<std::filesystem::path> user_data_root() override;
    std::optional<std::filesystem::path> user_download_dir() override;
    std::vector<std::string> args() override;

    // The thread that made the platform counts as the UI thread unless a test says it plays a worker (a test
    // that calls cookie operations directly, as the program's worker threads do). `drain()` is the UI thread
    // either way.
    void test_thread_is_worker();

    // Runs the posted tasks (including those they post) on the calling thread, which counts as the UI
    // thread meanwhile. Returns how many ran.
    int drain();
    // Waits until at least `count` tasks are queued or the time runs out (for work posted by other threads).
    bool wait_for_posts(std::size_t count, std::chrono::milliseconds timeout);
    std::shared_ptr<FakeWindow> fake_window(std::string_view label);
    std::shared_ptr<FakeTray> fake_tray(std::string_view id);
    void add_window(std::shared_ptr<FakeWindow> window);
    void remove_window(std::string_view label);

    // Steering.
    std::atomic<bool> accept_posts{true};
    std::atomic<bool> fail_create_window{false};
    std::atomic<bool> fail_create_tray{false};
    std::optional<std::filesystem::path> data_root;
    std::optional<std::filesystem::path> download_dir;
    std::vector<std::string> process_args{"nimbo-reminders"};
    PlatformHooks hooks;  // what run() was given (tests may call them)

    // Recorded.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> page_events;
    std::vector<int> exit_requests;  // codes of requests that proceeded past the run-event hook
    std::vector<int> held_exits;     // codes of requests the hook held back
    FacilityRequest facilities;
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeAutostart> autostart = std::make_shared<FakeAutostart>();
    std::shared_ptr<FakeMessageBoxes> message_boxes = std::make_shared<FakeMessageBoxes>();
    std::shared_ptr<UpdaterFacility> updater;  // registered when set and asked for

private:
    std::deque<std::function<void()>> queue_;
    std::condition_variable queued_;
    Result<> init_impl(App app, const FacilityRequest& facilities) override;
    std::shared_ptr<UpdaterFacility> updater_facility_impl() override { return updater; }
    Result<WindowPtr> create_window_impl(const WindowOptions& options) override;
    Result<TrayPtr> create_tray_impl(const TrayOptions& options) override;
    std::string page_event_script_impl(std::string_view event, const std::string& payload_json) override;
    void run_on_own_content_impl(Window& window, const std::string& script) override;
    [[noreturn]] void finish_impl(int code) override;
    [[noreturn]] void restart_impl() override;

    std::thread::id ui_thread_;
    std::atomic<bool> test_thread_is_ui_{true};
    std::atomic<std::thread::id> draining_thread_{};
};

// An application on a fake platform. The config defaults to a small one with the identifier "test.app".
struct TestApp {
    App app;
    std::shared_ptr<FakePlatform> platform;
};
TestApp make_test_app(AppConfig config = {});

}  // namespace fw::fake
