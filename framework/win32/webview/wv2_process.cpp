// The engine's processes ending under the page. The runtime reports it through ProcessFailed: a render process
// of the top frame that exited (the page is replaced by the runtime's error page) or hangs is met by loading the
// page again; a browser process that exited takes the whole web view with it (the runtime closes it), so the
// engine is started again and the page loaded in it. Both follow the back-off of
// framework/desktop/web_process_recovery.h, so a page that keeps bringing its process down is no loop of restarts.
#include <cstdio>
#include <map>

#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

namespace {

// The recovery timers of the UI thread's web views, by timer id: a thread timer carries no pointer of ours.
std::map<UINT_PTR, std::weak_ptr<WebView>>& recovery_timers() {
    static std::map<UINT_PTR, std::weak_ptr<WebView>> timers;
    return timers;
}

// A fresh browser process wants the old one's hold on the profile folder gone: even the first restart waits a
// little, which an engine that has just lost its browser process hardly notices.
constexpr std::chrono::milliseconds restart_least_wait{2000};

}  // namespace

Result<> WebView::register_process_failed() {
    std::weak_ptr<WebView> weak = weak_from_this();
    auto failed = make_handler<ICoreWebView2ProcessFailedEventHandler>(
        IID_ICoreWebView2ProcessFailedEventHandler, "[webview2] process failed",
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            if (HRESULT hr = args->get_ProcessFailedKind(&kind); FAILED(hr)) {
                std::fprintf(stderr, "[webview2] %s\n", hr_fail("ProcessFailedKind", hr).error().c_str());
                return S_OK;
            }
            switch (kind) {
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                self->on_page_process_failed("the page's render process exited", false);
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                // Raised again while the page stays hung: a reload that waits already answers those.
                self->on_page_process_failed("the page's render process does not respond", false);
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                self->on_page_process_failed("the engine's browser process exited", true);
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
                // Only frames of the page were in it; the top document and its timers go on.
                std::fprintf(stderr, "[webview2] a frame's render process exited; the page goes on\n");
                break;
            default:
                // A helper (GPU, utility, sandbox, plug-in): the runtime starts another by itself.
                std::fprintf(stderr, "[webview2] a helper process of the engine exited (kind %d)\n",
                             static_cast<int>(kind));
                break;
            }
            return S_OK;
        });
    return engine_->subscribe(engine_->view.Get(), &ICoreWebView2::add_ProcessFailed,
                              &ICoreWebView2::remove_ProcessFailed, failed, "add_ProcessFailed");
}

void WebView::on_page_process_failed(const char* what, bool engine_gone) {
    if (state_ != State::ready || ending()) return;
    auto now = RecoveryClock::now();
    // The page the user was on; on the loading page, the navigation that waited for it.
    std::string lost = first_load_.held.value_or(url());
    if (engine_gone) {
        // The runtime has closed the web view: calls wait in the queue for the new one instead of failing.
        state_ = State::starting;
        first_load_drop(first_load_);
        first_load_step(std::nullopt);
    } else if (first_load_.waiting && first_load_.held) {
        web_process_ended(recovery_, now);
        std::fprintf(stderr, "[webview2] %s; the waiting navigation goes ahead\n", what);
        first_load_step(first_load_process_ended(first_load_));  // its navigation counts as the page's new load
        return;
    }
    auto wait = web_process_ended(recovery_, now);
    if (engine_gone) recovery_restarts_engine_ = true;
    if (!wait) return;  // a reload waits already, with its own time (and restarts the engine if it must)
    if (recovery_restarts_engine_ && *wait < restart_least_wait) wait = restart_least_wait;
    recovery_url_ = lost;
    cancel_recovery();
    recovery_timer_ = ::SetTimer(nullptr, 0, static_cast<UINT>(wait->count()), &WebView::on_recovery_timer);
    if (recovery_timer_) recovery_timers()[recovery_timer_] = weak_from_this();
    const char* next = recovery_restarts_engine_ ? "starting the web view again" : "loading the page again";
    if (wait->count() == 0 || !recovery_timer_)
        std::fprintf(stderr, "[webview2] %s; %s\n", what, next);
    else
        std::fprintf(stderr, "[webview2] %s; %s in %lld s\n", what, next,
                     static_cast<long long>(std::chrono::ceil<std::chrono::seconds>(*wait).count()));
    if (!recovery_timer_) recover();
}

// A program that is ending has no use for a fresh process: its end would only be held up by one more start.
bool WebView::ending() const { return context_.exiting && context_.exiting(); }

void WebView::cancel_recovery() {
    if (!recovery_timer_) return;
    ::KillTimer(nullptr, recovery_timer_);
    recovery_timers().erase(recovery_timer_);
    recovery_timer_ = 0;
}

void WebView::recover() {
    cancel_recovery();
    if (state_ == State::closed || state_ == State::failed || ending()) return;
    if (!web_process_reload_due(recovery_, RecoveryClock::now())) return;
    std::string address = std::exchange(recovery_url_, std::string());
    if (std::exchange(recovery_restarts_engine_, false)) {
        // What the closed engine left: its registrations and objects go, a new one starts as the first did
        // (the loading page first), and the lost page follows it.
        release_engine();
        state_ = State::starting;
        begin();
        if (!address.empty() && address != page_address(options_.url)) navigate(address);
        return;
    }
    if (!address.empty()) navigate_now(address);
}

void CALLBACK WebView::on_recovery_timer(HWND, UINT, UINT_PTR id, DWORD) {
    guarded("[webview2] page recovery", [id] {
        auto found = recovery_timers().find(id);
        auto self = found == recovery_timers().end() ? nullptr : found->second.lock();
        if (self) return self->recover();  // kills the timer
        ::KillTimer(nullptr, id);
        if (found != recovery_timers().end()) recovery_timers().erase(found);
    });
}

}  // namespace fw::wv2
