/*
 * Records what the code under test asks of its windows, tray, facilities and event loop, and lets
 * a test make chosen calls fail. Most window operations go through one path: take the window's
 * lock, log the call, look up an injected failure, and only then change state, so a refused call
 * is logged but changes nothing. Cookie operations use a path of their own that also refuses the
 * UI thread and runs the test's pause hook outside the lock. Posted tasks wait in a queue until
 * `drain()` runs them on the calling thread, which plays the UI thread meanwhile.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>

#include "framework/ui_calls.h"

namespace fw::fake {

namespace {
std::string rgba_text(Rgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
}  // namespace

// The caller must already hold `lock`, which is not recursive, so nothing here takes it. Only the
// text before the first colon is looked up: "set_native_opacity:128" matches a failure set for
// "set_native_opacity", and a call with no colon is looked up whole. A failure for everything wins
// over one for a single operation.
std::optional<std::string> FakeWindow::failure_for(const std::string& call) {
    if (!fail_everything.empty()) return fail_everything;
    auto name = call.substr(0, call.find(':'));
    auto found = failing_ops.find(name);
    if (found != failing_ops.end()) return found->second;
    return std::nullopt;
}

Result<bool> FakeWindow::is_maximized() {
    std::lock_guard guard(lock);
    calls.push_back("is_maximized");
    if (auto error = failure_for("is_maximized")) return fail(*error);
    return maximized;
}

// Unlike `is_maximized`, this query leaves no entry in `calls`, though it can be made to fail in
// the same way.
Result<bool> FakeWindow::is_visible() {
    std::lock_guard guard(lock);
    if (auto error = failure_for("is_visible")) return fail(*error);
    return visible;
}

Result<> FakeWindow::set_background_color(Rgba colour) {
    return record("set_background_color:" + rgba_text(colour), [&] { background = colour; });
}

Result<> FakeWindow::set_webview_background_color(Rgba colour) {
    return record("set_webview_background_color:" + rgba_text(colour), [&] { webview_background = colour; });
}

Result<> FakeWindow::set_native_opacity(std::uint8_t alpha) {
    return record("set_native_opacity:" + std::to_string(alpha), [&] { native_alpha = alpha; });
}

// The log holds the bare word "eval"; the script text goes to `scripts`, and only when the call
// succeeds.
Result<> FakeWindow::eval(const std::string& script) {
    return record("eval", [&] { scripts.push_back(script); });
}

// A refused navigation shows in `calls` but not in `navigations`, and the current URL stays as it
// was.
Result<> FakeWindow::navigate(const std::string& target) {
    return record("navigate:" + target, [&] {
        navigations.push_back(target);
        current_url = target;
    });
}

// The check comes before `record`, so a refused level leaves no entry in `calls`. Written as a
// negation it also catches NaN, which `level <= 0` would let through.
Result<> FakeWindow::set_zoom(double level) {
    // The engine refuses a level that is not a positive number.
    if (!(level > 0)) return fail("zoom level must be positive");
    return record("set_zoom", [&] { zoom = level; });
}

std::string FakeWindow::url() {
    std::lock_guard guard(lock);
    return current_url;
}

// The common start of the cookie calls. The UI-thread refusal takes precedence over an injected
// failure. On refusal the pause hook runs here; otherwise the caller runs it after its own work,
// so it runs once per call either way. The lock is released first because the hook may use the
// snapshot methods, which take it.
std::optional<std::string> FakeWindow::refuse_cookie_call(const std::string& call) {
    std::optional<std::string> refusal;
    {
        std::lock_guard guard(lock);
        calls.push_back(call);
        // The backends' own refusal (framework/ui_calls.h): waiting there would stop the loop that answers.
        refusal = on_ui_thread && on_ui_thread() ? std::optional<std::string>(ui_call_text::on_ui_thread)
                                                 : failure_for(call);
    }
    if (refusal) paused(call.substr(0, call.find(':')));
    return refusal;
}

void FakeWindow::paused(const std::string& call) {
    if (after_cookie_call) after_cookie_call(call);
}

// The copy is taken before the hook runs, so a jar changed during the pause does not alter what
// this call returns.
Result<std::vector<Cookie>> FakeWindow::cookies(Timeout) {
    if (auto error = refuse_cookie_call("cookies")) return fail(*error);
    std::vector<Cookie> copy;
    {
        std::lock_guard guard(lock);
        copy = jar;
    }
    paused("cookies");
    return copy;
}

// A cookie is identified by name, domain and path together. Deleting one that is not in the jar
// still succeeds.
Result<> FakeWindow::delete_cookie(const Cookie& cookie, Timeout) {
    if (auto error = refuse_cookie_call("delete_cookie:" + cookie.name)) return fail(*error);
    {
        std::lock_guard guard(lock);
        std::erase_if(jar, [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
    }
    paused("delete_cookie");
    return {};
}

Result<CookieApplyReport> FakeWindow::add_cookies(const std::vector<Cookie>& added, Timeout) {
    if (auto error = refuse_cookie_call("add_cookies")) return fail(*error);
    CookieApplyReport report;
    {
        std::lock_guard guard(lock);
        for (const auto& cookie : added) {
            // A cookie without a name or domain is skipped without failing the call; it shows only
            // in the count. Two cookies given, one lacking a domain, report 1 applied.
            if (cookie.name.empty() || !cookie.domain || cookie.domain->empty()) continue;
            // Replaces instead of duplicating. If one batch holds the same name, domain and path
            // twice, the later one stays in the jar and both count as applied.
            std::erase_if(jar, [&](const Cookie& c) {
                return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
            });
            jar.push_back(cookie);
            ++report.applied;
        }
    }
    paused("add_cookies");
    return report;
}

Result<> FakeWindow::clear_browsing_data(Timeout) {
    if (auto error = refuse_cookie_call("clear_browsing_data")) return fail(*error);
    {
        std::lock_guard guard(lock);
        jar.clear();
    }
    paused("clear_browsing_data");
    return {};
}

std::vector<std::string> FakeWindow::calls_snapshot() {
    std::lock_guard guard(lock);
    return calls;
}
std::vector<std::string> FakeWindow::navigations_snapshot() {
    std::lock_guard guard(lock);
    return navigations;
}
std::vector<Cookie> FakeWindow::cookie_jar_snapshot() {
    std::lock_guard guard(lock);
    return jar;
}
void FakeWindow::set_cookie_jar(std::vector<Cookie> cookies) {
    std::lock_guard guard(lock);
    jar = std::move(cookies);
}
// An empty reason switches the general failure off again.
void FakeWindow::fail_all(std::string reason) {
    std::lock_guard guard(lock);
    fail_everything = std::move(reason);
}
// `op` is the name without the part after the colon, since that is how `failure_for` looks it up.
void FakeWindow::fail_op(std::string op, std::string reason) {
    std::lock_guard guard(lock);
    failing_ops[std::move(op)] = std::move(reason);
}

Result<> FakeTray::set_menu(Menu m) {
    std::lock_guard guard(lock);
    menu = std::move(m);
    ++menu_sets;
    return {};
}
Result<> FakeTray::set_tooltip(const std::string& text) {
    std::lock_guard guard(lock);
    options.tooltip = text;
    return {};
}
Result<> FakeTray::set_visible(bool on) {
    std::lock_guard guard(lock);
    visible = on;
    return {};
}

// The URL is recorded even when the call is then refused, so a test can see the attempt.
Result<> FakeUrlOpener::open_url(const std::string& url) {
    std::lock_guard guard(lock);
    opened.push_back(url);
    if (!fail_with.empty()) return fail(fail_with);
    return {};
}

Result<> FakeNotifier::notify(const std::string& title, const std::string& body) {
    std::lock_guard guard(lock);
    shown.emplace_back(title, body);
    return {};
}

Result<> FakeAutostart::enable() {
    std::lock_guard guard(lock);
    calls.push_back("enable");
    if (!fail_with.empty()) return fail(fail_with);
    enabled = true;
    return {};
}
Result<> FakeAutostart::disable() {
    std::lock_guard guard(lock);
    calls.push_back("disable");
    if (!fail_with.empty()) return fail(fail_with);
    enabled = false;
    return {};
}
// Neither logged nor affected by `fail_with`, which applies to the two changing calls.
Result<bool> FakeAutostart::is_enabled() {
    std::lock_guard guard(lock);
    return enabled;
}

void FakeMessageBoxes::info(const std::string& title, const std::string& body) {
    std::lock_guard guard(lock);
    shown.emplace_back(title, body);
}

FakePlatform::FakePlatform() : PlatformBase(AppConfig{}), ui_thread_(std::this_thread::get_id()) {}

Result<> FakePlatform::init_impl(App app, const FacilityRequest& request) {
    facilities = request;
    if (request.url_opener) app.manage<UrlOpener>(opener);
    if (request.notifications) app.manage<Notifier>(notifier);
    if (request.autostart) app.manage<Autostart>(autostart);
    app.manage<MessageBoxes>(message_boxes);
    return {};
}

// The hooks are stored before the throw, so a test that catches it can still call them.
void FakePlatform::run(PlatformHooks given) {
    hooks = std::move(given);
    throw std::logic_error("the fake platform has no event loop; call the hooks from the test");
}

// A refused task is dropped, not queued. The waiter is notified after the lock is released, so it
// does not wake only to block on it.
bool FakePlatform::post(std::function<void()> task) {
    if (!accept_posts) return false;
    {
        std::lock_guard guard(lock);
        queue_.push_back(std::move(task));
    }
    queued_.notify_all();
    return true;
}

// Outside `drain()` the draining id is the default one, which no running thread has, so the first
// comparison is then false.
bool FakePlatform::is_ui_thread() const {
    auto me = std::this_thread::get_id();
    return me == draining_thread_.load() || (test_thread_is_ui_ && me == ui_thread_);
}

void FakePlatform::test_thread_is_worker() { test_thread_is_ui_ = false; }

int FakePlatform::drain() {
    int ran = 0;
    // Only the draining thread is the UI thread meanwhile; workers running at the same time are not.
    auto previous = draining_thread_.exchange(std::this_thread::get_id());
    // Restores the earlier id even when a task throws, as a restart does, and lets a task call
    // `drain()` itself without losing the outer one's mark.
    struct Restore {
        std::atomic<std::thread::id>& slot;
        std::thread::id previous;
        ~Restore() { slot.store(previous); }
    } restore{draining_thread_, previous};
    for (;;) {
        // The task is taken off the queue under the lock but run outside it, because it may call
        // `post`, which takes the same lock. One task that posts two more gives a result of 3. A
        // task that throws is already gone, so the next drain goes on with the one after it.
        std::function<void()> task;
        {
            std::lock_guard guard(lock);
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

// Counts the tasks queued now, not those posted so far: tasks already drained no longer count.
bool FakePlatform::wait_for_posts(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock);
    return queued_.wait_for(guard, timeout, [&] { return queue_.size() >= count; });
}

Result<WindowPtr> FakePlatform::create_window_impl(const WindowOptions& options) {
    if (fail_create_window) return fail("window creation refused");
    auto window = std::make_shared<FakeWindow>(options);
    window->visible = options.visible;
    window->decorations = options.decorations;
    window->shadow = options.shadow;
    window->current_url = options.url;
    // The window holds a plain pointer to this platform, so the platform must outlive the window's
    // cookie calls.
    window->on_ui_thread = [this] { return is_ui_thread(); };
    return WindowPtr(window);
}

void FakePlatform::add_window(std::shared_ptr<FakeWindow> window) {
    window->on_ui_thread = [this] { return is_ui_thread(); };
    (void)window_registry()->add(std::move(window));
}

void FakePlatform::remove_window(std::string_view label) {
    // `held` keeps the window alive while the registry lets go of it.
    if (auto held = window(label)) window_registry()->remove(held.get());
}

// Every window and tray icon held here is one the fake made or a test handed over.
std::shared_ptr<FakeWindow> FakePlatform::fake_window(std::string_view label) {
    return std::static_pointer_cast<FakeWindow>(window(label));
}

Result<TrayPtr> FakePlatform::create_tray_impl(const TrayOptions& options) {
    if (fail_create_tray) return fail("tray creation refused");
    return TrayPtr(std::make_shared<FakeTray>(options));
}

std::shared_ptr<FakeTray> FakePlatform::fake_tray(std::string_view id) {
    return std::static_pointer_cast<FakeTray>(tray(id));
}

// What the base would deliver if a test went through it: the event as one call in the window's script world.
std::string FakePlatform::page_event_script_impl(std::string_view event, const std::string& payload_json) {
    // The event name is dumped as a JSON string, which quotes and escapes it; the payload is
    // inserted as it stands and must already be JSON. Event "ready" with payload {"a":1} gives
    // nimbo.emit("ready",{"a":1}).
    return "nimbo.emit(" + Json(std::string(event)).dump() + "," + payload_json + ")";
}

void FakePlatform::run_on_own_content_impl(Window& window, const std::string& script) { (void)window.eval(script); }

// Reached only through the base's exit path, which `request_exit` above does not take.
void FakePlatform::finish_impl(int code) {
    throw std::logic_error("the fake platform cannot end the process (exit code " + std::to_string(code) + ")");
}

void FakePlatform::restart_impl() { throw RestartRequested(); }

void FakePlatform::emit_to_pages(std::string_view event, const std::string& payload_json) {
    std::lock_guard guard(lock);
    page_events.emplace_back(std::string(event), payload_json);
}

// `held` is a local captured by reference, so the hook must call `prevent_exit` before it returns.
// The hook runs before the lock is taken, which leaves it free to post tasks or emit events. With
// no hook set, the code goes to `exit_requests`.
void FakePlatform::request_exit(int code) {
    RunEvent event{RunEvent::Kind::exit_requested, code, {}};
    bool held = false;
    event.prevent_exit = [&held] { held = true; };
    if (hooks.run_event) hooks.run_event(event);
    std::lock_guard guard(lock);
    (held ? held_exits : exit_requests).push_back(code);
}

// An unset data folder is an error, while an unset download folder is passed on as an empty
// optional.
Result<std::filesystem::path> FakePlatform::user_data_root() {
    if (!data_root) return fail("no data folder");
    return *data_root;
}

std::optional<std::filesystem::path> FakePlatform::user_download_dir() { return download_dir; }
std::vector<std::string> FakePlatform::args() { return process_args; }

// The product name is filled in before the package name, which falls back to it: an empty config
// gets "Test App" for both.
TestApp make_test_app(AppConfig config) {
    if (config.identifier.empty()) config.identifier = "test.app";
    if (config.product_name.empty()) config.product_name = "Test App";
    if (config.package.name.empty()) config.package.name = config.product_name;
    auto platform = std::make_shared<FakePlatform>();
    App app(std::make_shared<const AppConfig>(std::move(config)), platform);
    return {app, platform};
}

}  // namespace fw::fake

namespace fw {
// Tests that build through `Builder::build` get the fake platform.
std::unique_ptr<Platform> make_platform(const AppConfig&) { return std::make_unique<fake::FakePlatform>(); }
}  // namespace fw
