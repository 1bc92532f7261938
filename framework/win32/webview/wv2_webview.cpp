// The web view's start (environment, controller, settings, scripts), its first load and the calls the window makes
// of it; its navigation events are in wv2_navigation_events.cpp.
#include "framework/win32/webview/wv2_webview.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <utility>

#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_environment_options.h"
#include "framework/win32/webview/wv2_loader.h"
#include "framework/win32/webview/wv2_scripts.h"

namespace fw::wv2 {

std::string page_address(const std::string& url) { return web::own_content_address(own_content_origin, url); }

bool is_own_content(std::string_view url) { return web::is_own_content(own_content_origin, url); }

namespace {

// The first-load timers of the UI thread's web views, by timer id: a thread timer carries no pointer of ours.
std::map<UINT_PTR, std::weak_ptr<WebView>>& first_load_timers() {
    // Holds weak pointers, so a pending timer does not keep its web view alive. There is no lock:
    // entries are added, found and erased on the UI thread.
    static std::map<UINT_PTR, std::weak_ptr<WebView>> timers;
    return timers;
}

// Unguessable for the pages: 128 bits from the system's random source, as hex.
std::string make_secret() {
    std::random_device source;
    std::string secret;
    for (int i = 0; i < 4; ++i) {
        // Eight hex digits and the terminator. The zero padding keeps each part at eight digits
        // (0x1f becomes "0000001f"), so the secret is always 32 characters long.
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
        secret += part;
    }
    return secret;
}

}  // namespace

// Construction and start are two steps because the start's callbacks capture weak_from_this(),
// which is empty until a shared_ptr owns the object. A start that fails at once calls
// `WebViewContext::failed` before this returns, and the caller still receives a view, in the
// failed state.
std::shared_ptr<WebView> WebView::start(HWND parent, std::weak_ptr<Window> owner, const WindowOptions& options,
                                        WebViewContext context) {
    std::shared_ptr<WebView> view(new WebView(parent, std::move(owner), options, std::move(context)));
    view->begin();
    return view;
}

// The constructing thread is recorded as the engine's thread, and the destructor compares against
// it, so a web view must be created on the UI thread. The host secret is fixed here and stays the
// same for the view's whole life.
WebView::WebView(HWND parent, std::weak_ptr<Window> owner, const WindowOptions& options, WebViewContext context)
    : parent_(parent),
      owner_(std::move(owner)),
      options_(options),
      context_(std::move(context)),
      engine_(std::make_unique<Engine>()),
      thread_(::GetCurrentThreadId()),
      host_secret_(make_secret()) {}

WebView::~WebView() {
    // The engine's objects may be touched on their own thread only. A web view whose window was never destroyed
    // (the last reference dropped by a worker) keeps them rather than call into the engine from a foreign thread.
    if (::GetCurrentThreadId() != thread_ && state_ != State::closed) {
        (void)engine_.release();
        return;
    }
    // Reached on the engine's own thread, or after an earlier close(), in which case this call
    // returns at once and the engine's pointers are already empty.
    close();
}

void WebView::begin() {
    // The engine's objects live in the UI thread's single-threaded apartment. Joining it again is harmless (the
    // apartment stays for the rest of the thread); a thread already in the multithreaded one cannot host the engine.
    if (HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE); FAILED(hr))
        return fail_start(hr_fail("CoInitializeEx", hr).error());
    auto create = load_environment_factory();
    if (!create) return fail_start(create.error());
    std::wstring folder;
    if (options_.data_directory) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(*options_.data_directory, error);
        folder = (error ? *options_.data_directory : absolute).wstring();
    }
    std::weak_ptr<WebView> weak = weak_from_this();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "[webview2] environment created",
        [weak](HRESULT code, ICoreWebView2Environment* environment) -> HRESULT {
            auto self = weak.lock();
            if (!self || self->state_ != State::starting) return S_OK;
            if (auto next = self->on_environment(code, environment); !next) self->fail_start(next.error());
            return S_OK;
        });
    auto environment_options = make_environment_options();  // wv2_environment_options.cpp: timers while hidden
    HRESULT hr =
        (*create)(nullptr, folder.empty() ? nullptr : folder.c_str(), environment_options.Get(), handler.Get());
    if (FAILED(hr)) fail_start(hr_fail("CreateCoreWebView2EnvironmentWithOptions", hr).error());
}

// Keeps the environment and asks it for a controller inside the parent window. An error returned
// from here, or from on_controller, is passed to fail_start by the handler that called it.
Result<> WebView::on_environment(HRESULT code, ICoreWebView2Environment* environment) {
    if (FAILED(code)) return hr_fail("CreateCoreWebView2EnvironmentWithOptions", code);
    if (!environment) return fail("CreateCoreWebView2EnvironmentWithOptions: no environment");
    engine_->environment = environment;
    std::weak_ptr<WebView> weak = weak_from_this();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "[webview2] controller created",
        [weak](HRESULT code, ICoreWebView2Controller* controller) -> HRESULT {
            auto self = weak.lock();
            if (!self || self->state_ != State::starting) {
                // Nobody else would close this controller, since it was never stored in the
                // engine's objects.
                if (controller && SUCCEEDED(code)) controller->Close();  // the window went away meanwhile
                return S_OK;
            }
            if (auto next = self->on_controller(code, controller); !next) self->fail_start(next.error());
            return S_OK;
        });
    return check(environment->CreateCoreWebView2Controller(parent_, handler.Get()), "CreateCoreWebView2Controller");
}

Result<> WebView::on_controller(HRESULT code, ICoreWebView2Controller* controller) {
    if (FAILED(code)) return hr_fail("CreateCoreWebView2Controller", code);
    if (!controller) return fail("CreateCoreWebView2Controller: no controller");
    engine_->controller = controller;
    if (auto got = check(controller->get_CoreWebView2(&engine_->view), "CoreWebView2"); !got) return got;
    if (!engine_->view) return fail("CoreWebView2: no web view");
    if (auto done = apply_settings(); !done) return done;
    fit();
    // Before the first page: a dark window must not flash white while the engine prepares its first frame.
    set_background(background_);
    if (auto done = register_events(); !done) return done;
    if (auto done = register_content(); !done) return done;
    if (auto done = register_downloads(); !done) return done;
    if (auto done = register_permissions(); !done) return done;
    if (auto done = register_notifications(); !done) return done;
    if (auto done = register_process_failed(); !done) return done;
    if (auto done = register_accelerators(); !done) return done;
    if (auto done = register_context_menu(); !done) return done;
    add_scripts(0);
    return {};
}

// Most steps here are required, and their failure fails the start. Only the title bar's drag
// support is optional when the runtime lacks its interface: that is logged and the start goes on.
Result<> WebView::apply_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(engine_->view->get_Settings(&settings), "Settings"); !got) return got;
    if (auto set = check(settings->put_IsStatusBarEnabled(FALSE), "IsStatusBarEnabled"); !set) return set;
    const BOOL developer = context_.release_build ? FALSE : TRUE;
    if (auto set = check(settings->put_AreDevToolsEnabled(developer), "AreDevToolsEnabled"); !set) return set;
    // The engine's context menu, tidied as each one opens (wv2_context_menu.cpp).
    if (auto set = check(settings->put_AreDefaultContextMenusEnabled(TRUE), "AreDefaultContextMenusEnabled"); !set)
        return set;
    if (auto set = check(settings->put_IsWebMessageEnabled(TRUE), "IsWebMessageEnabled"); !set) return set;
    // An empty user agent keeps the engine's own. A requested one is mandatory: a runtime without
    // ICoreWebView2Settings2 fails the start rather than run under a different name.
    if (!options_.user_agent.empty()) {
        ComPtr<ICoreWebView2Settings2> settings2;
        if (auto got = check(query(settings, IID_ICoreWebView2Settings2, settings2), "ICoreWebView2Settings2"); !got)
            return got;
        auto agent = win32::widen(options_.user_agent);
        if (auto set = check(settings2->put_UserAgent(agent.c_str()), "UserAgent"); !set) return set;
    }
    // The page draws the title bar: its drag region (CSS app-region) moves the window like a system caption.
    // A runtime too old for it still shows the page; only the bar does not move the window.
    ComPtr<ICoreWebView2Settings9> settings9;
    if (HRESULT hr = query(settings, IID_ICoreWebView2Settings9, settings9); FAILED(hr)) {
        std::fprintf(stderr, "[webview2] the title bar cannot move the window: %s\n",
                     hr_fail("ICoreWebView2Settings9", hr).error().c_str());
        return {};
    }
    return check(settings9->put_IsNonClientRegionSupportEnabled(TRUE), "IsNonClientRegionSupportEnabled");
}

// The scripts go in one after another, each after the engine confirmed the one before: they then run at every
// document's creation in the order they were given. The first page loads only once all are in.
void WebView::add_scripts(std::size_t next) {
    // The list is rebuilt at each step. Its inputs do not change during the start, so `next` keeps
    // pointing at the same sequence. With two window scripts and link interception there are four
    // scripts: steps 0 to 3 add them and step 4 calls become_ready.
    auto scripts = document_scripts(options_, context_.intercept_links, host_secret_);
    if (next >= scripts.size()) return become_ready();
    std::weak_ptr<WebView> weak = weak_from_this();
    auto handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "[webview2] script added",
        [weak, next](HRESULT code, LPCWSTR) -> HRESULT {
            auto self = weak.lock();
            // A confirmation that arrives after close() must not continue the chain, because the
            // view pointer used below has been reset.
            if (!self || self->state_ != State::starting) return S_OK;
            if (FAILED(code)) {
                self->fail_start(hr_fail("AddScriptToExecuteOnDocumentCreated", code).error());
                return S_OK;
            }
            self->add_scripts(next + 1);
            return S_OK;
        });
    auto source = win32::widen(scripts[next]);
    if (HRESULT hr = engine_->view->AddScriptToExecuteOnDocumentCreated(source.c_str(), handler.Get()); FAILED(hr))
        fail_start(hr_fail("AddScriptToExecuteOnDocumentCreated", hr).error());
}

void WebView::become_ready() {
    state_ = State::ready;
    // An engine started again while the window stays hidden starts at the usual target: it is lowered again.
    if (hidden_.released) use_less_memory(true);
    // A window shown before its engine was up kept the focus itself: the page has it from now on.
    if (::GetFocus() == parent_) take_focus();
    if (!options_.url.empty()) {
        navigate_now(page_address(options_.url));
        first_load_begin(first_load_);
    }
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& entry : queued) {
        if (state_ == State::ready)
            entry.task();
        else if (entry.dropped)
            entry.dropped();
    }
}

// Callers leave the `starting` state first, so a `dropped` callback that asks for more work is
// refused at once instead of being queued again.
void WebView::drop_queued() {
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& entry : queued)
        if (entry.dropped) entry.dropped();
}

// Only the first failure counts: after it the state is no longer `starting`, so later ones return
// here. The state changes before the callbacks run, so they already see a failed web view. Engine
// objects obtained so far are kept until close().
void WebView::fail_start(const std::string& error) {
    if (state_ != State::starting) return;
    state_ = State::failed;
    drop_queued();
    if (context_.failed) context_.failed(error);
}

// When the engine is ready the task runs inside this call, before it returns. Queued tasks may
// capture a plain `this` because the queue belongs to the web view.
void WebView::when_ready(std::function<void()> task, std::function<void()> dropped) {
    if (state_ == State::ready)
        task();
    else if (state_ == State::starting)
        queued_.push_back({std::move(task), std::move(dropped)});
    else if (dropped)
        dropped();
}

void WebView::navigate(const std::string& url) {
    when_ready([this, address = page_address(url)] {
        if (first_load_hold(first_load_, address, FirstLoadClock::now()))
            first_load_step(std::nullopt);  // the hold's cap starts
        else
            navigate_now(address);
    });
}

void WebView::navigate_now(const std::string& address) {
    asked_url_ = address;
    // What the window is asked to show now takes the place of a page that waits to be loaded again.
    if (web_process_load_started(recovery_, RecoveryClock::now())) {
        cancel_recovery();
        recovery_restarts_engine_ = false;
    }
    auto wide = win32::widen(address);
    if (HRESULT hr = engine_->view->Navigate(wide.c_str()); FAILED(hr))
        std::fprintf(stderr, "[webview2] %s\n", hr_fail("Navigate", hr).error().c_str());
}

void WebView::first_load_done() {
    first_load_step(first_load_ended(first_load_, /*paint_expected=*/false, FirstLoadClock::now()));
}

void WebView::first_load_step(std::optional<std::string> go) {
    if (first_load_timer_) {
        ::KillTimer(nullptr, first_load_timer_);
        first_load_timers().erase(first_load_timer_);
        first_load_timer_ = 0;
    }
    if (auto deadline = first_load_deadline(first_load_)) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - FirstLoadClock::now());
        first_load_timer_ = ::SetTimer(nullptr, 0, static_cast<UINT>(std::max<long long>(wait.count(), 0)),
                                       &WebView::on_first_load_timer);
        if (first_load_timer_) first_load_timers()[first_load_timer_] = weak_from_this();
    }
    if (go && state_ == State::ready) navigate_now(*go);
}

void CALLBACK WebView::on_first_load_timer(HWND, UINT, UINT_PTR id, DWORD) {
    guarded("[webview2] first load wait", [id] {
        auto found = first_load_timers().find(id);
        auto self = found == first_load_timers().end() ? nullptr : found->second.lock();
        if (self) return self->first_load_step(first_load_timer(self->first_load_, FirstLoadClock::now()));
        ::KillTimer(nullptr, id);
        if (found != first_load_timers().end()) first_load_timers().erase(found);
    });
}

// Unlike navigate, a script does not wait for the first page: once the engine is ready it runs in
// whatever document is current. The completion handler captures nothing, so it may arrive after
// the web view is gone; the script's result is discarded and only a failure is logged.
void WebView::eval(const std::string& script) {
    when_ready([this, script] {
        auto handler = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
            IID_ICoreWebView2ExecuteScriptCompletedHandler, "[webview2] script run", [](HRESULT code, LPCWSTR) {
                if (FAILED(code))
                    std::fprintf(stderr, "[webview2] %s\n", hr_fail("ExecuteScript", code).error().c_str());
                return S_OK;
            });
        auto wide = win32::widen(script);
        if (HRESULT hr = engine_->view->ExecuteScript(wide.c_str(), handler.Get()); FAILED(hr))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail("ExecuteScript", hr).error().c_str());
    });
}

void WebView::set_background(Rgba colour) {
    background_ = colour;
    if (!engine_->controller) return;  // given to the controller when it is made
    ComPtr<ICoreWebView2Controller2> controller2;
    if (FAILED(query(engine_->controller, IID_ICoreWebView2Controller2, controller2))) return;
    COREWEBVIEW2_COLOR value{colour.a, colour.r, colour.g, colour.b};
    if (HRESULT hr = controller2->put_DefaultBackgroundColor(value); FAILED(hr))
        std::fprintf(stderr, "[webview2] %s\n", hr_fail("DefaultBackgroundColor", hr).error().c_str());
}

void WebView::reload() {
    when_ready([this] {
        if (HRESULT hr = engine_->view->Reload(); FAILED(hr))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail("Reload", hr).error().c_str());
    });
}

// The factor is a multiplier, 1.25 for 125 percent, and is passed on without a range check.
void WebView::set_zoom(double factor) {
    when_ready([this, factor] {
        if (HRESULT hr = engine_->controller->put_ZoomFactor(factor); FAILED(hr))
            std::fprintf(stderr, "[webview2] %s\n", hr_fail("ZoomFactor", hr).error().c_str());
    });
}

void WebView::fit() {
    if (!engine_->controller) return;
    RECT area{};
    ::GetClientRect(parent_, &area);
    // The window's grip band stays the window's own: the engine's child window would take the pointer there.
    ::InflateRect(&area, -inset_, -inset_);
    if (area.right < area.left) area.right = area.left;
    if (area.bottom < area.top) area.bottom = area.top;
    engine_->controller->put_Bounds(area);
}

void WebView::parent_moved() {
    if (engine_->controller) engine_->controller->NotifyParentWindowPositionChanged();
}

void WebView::close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    cancel_recovery();
    offline_url_.clear();
    offline_timer_.stop();
    memory_timer_.stop();
    first_load_drop(first_load_);
    first_load_step(std::nullopt);
    drop_queued();
    release_engine();
}

void WebView::release_engine() {
    forget_downloads();
    withdraw_page_alerts();
    for (auto& remove : engine_->removers) remove();
    engine_->removers.clear();
    if (engine_->controller) engine_->controller->Close();
    engine_->view.Reset();
    engine_->controller.Reset();
    engine_->environment.Reset();
}

// Returns a copy made under the lock, so the caller's string does not change when the page moves
// on.
std::string WebView::url() const {
    std::lock_guard guard(url_lock_);
    return url_;
}

void WebView::note_url() {
    if (!engine_->view) return;
    auto source = read_string([&](LPWSTR* out) { return engine_->view->get_Source(out); }, "Source");
    // An unreadable address keeps the previous one. The lock is taken only for the assignment, not
    // during the call into the engine.
    if (!source) return;
    std::lock_guard guard(url_lock_);
    url_ = *source;
}

// Refreshes the address first, so both handlers and url() agree on it. Nothing is reported once
// the window object is gone; the locked owner keeps it alive through both calls.
void WebView::report_load(PageLoadKind kind) {
    note_url();
    auto owner = owner_.lock();
    if (!owner) return;
    auto address = url();
    if (options_.handlers.on_page_load) options_.handlers.on_page_load(*owner, address, kind);
    // The handler may have closed the window.
    if (state_ == State::ready && context_.page_load) context_.page_load(*owner, address, kind);
}

}  // namespace fw::wv2
