#pragma once
// The web view of a Windows window: the engine's environment from the loader beside the program, one controller
// filling the window's client area, the page scripts, navigation and new-window decisions, load events, the
// application's own content, the page bridge, downloads and cookies. Everything here runs on the UI thread.
//
// The engine starts asynchronously (environment, then controller): until it is ready, navigations and scripts
// wait in a queue, in the order they were asked for. A start that fails is reported once through
// `WebViewContext::failed`; the program cannot show anything without its web view.
// clang-format off
#include <windows.h>
// clang-format on

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/desktop/hidden_release.h"
#include "framework/desktop/web_process_recovery.h"
#include "framework/facilities.h"
#include "framework/web/first_load_gate.h"
#include "framework/web/own_content.h"
#include "framework/win32/services/win32_notifier.h"
#include "framework/win32/webview/wv2_timer.h"
#include "framework/window.h"

struct ICoreWebView2Environment;
struct ICoreWebView2Controller;
struct ICoreWebView2;
struct ICoreWebView2DownloadOperation;

namespace fw::wv2 {

// The origin the application's own content is served under: an address only this program answers (the engine
// asks the program for every request under it), https so that its pages are a secure context.
inline constexpr const char* own_origin = "https://app.localhost";
inline constexpr web::OwnOrigin own_content_origin{"https", "app.localhost"};

// "index.html" becomes the own content's address; absolute URLs stay as they are.
std::string page_address(const std::string& url);
// The URL is a page of the application's own content.
bool is_own_content(std::string_view url);

// What the platform lends every web view.
struct WebViewContext {
    std::shared_ptr<const AppConfig> config;
    std::shared_ptr<UrlOpener> opener;  // null when the build has no URL opener
    bool intercept_links = false;       // the opener's click listener in the own content's pages
    bool release_build = true;          // developer tools and the developer menu entries off
    // The platform's page-load hook, after the window's own handler.
    std::function<void(Window&, const std::string& url, PageLoadKind)> page_load;
    // The engine could not be started: what failed, with its step's label.
    std::function<void(const std::string& error)> failed;
    // The program is ending: a page whose process failed is not loaded again (empty: never).
    std::function<bool()> exiting;
    // Runs a task on the UI thread from any thread (false: it will not run). The offline page's probe answers
    // through it; empty, the offline page tries the page load itself.
    std::function<bool(std::function<void()>)> post;
    // The web view's timers (empty: the system's thread timers).
    TimerStarter timers;
    // Where the pages' notifications go (wv2_notifications.cpp); without `show`, nowhere.
    win32::DesktopAlerts alerts;
};

template <class T>
using Done = std::function<void(Result<T>)>;

class WebView : public std::enable_shared_from_this<WebView> {
public:
    // Starts the engine for `parent`; `owner` is the window handed to the load handlers.
    static std::shared_ptr<WebView> start(HWND parent, std::weak_ptr<Window> owner, const WindowOptions& options,
                                          WebViewContext context);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    void navigate(const std::string& url);
    void eval(const std::string& script);
    void set_background(Rgba colour);
    void reload();
    void set_zoom(double factor);
    // The window's client area changed size, or the window moved. `inset` is the band along every edge that the
    // window keeps for its resize grips (0: the web view fills the client area).
    void fit();
    void set_inset(int pixels) { inset_ = pixels; }
    void parent_moved();
    // Removes every event registration and closes the engine's controller; later calls do nothing.
    void close();
    // The window was shown or hidden: memory given back while it stays hidden (wv2_memory.cpp).
    void window_shown(bool shown);
    // Windows reports a change of the network: an offline page tries its page at once (wv2_offline.cpp).
    void network_changed();
    // The host window got the keyboard focus: it goes on to the page, or back to the find bar when the bar had it
    // as the window was left (wv2_find.cpp). Until the engine is up the host keeps it (its own keys serve then).
    void take_focus();

    bool ready() const { return state_ == State::ready; }
    std::string url() const;
    bool on_own_content() const { return is_own_content(url()); }
    // Whether the top document may go to `url` as far as the own content is concerned: only the program itself,
    // or an own page, takes the view to an own page; a web page cannot go to one, by history either
    // (wv2_content.cpp).
    bool may_load_own_content(const std::string& url) const;

    // Cookie and profile calls: the answer arrives on the UI thread, once.
    void cookies(Done<std::vector<Cookie>> done);
    void delete_cookie(const Cookie& cookie, Done<void> done);
    void add_cookies(const std::vector<Cookie>& cookies, Done<CookieApplyReport> done);
    void clear_browsing_data(Done<void> done);

private:
    enum class State { starting, ready, failed, closed };

    WebView(HWND parent, std::weak_ptr<Window> owner, const WindowOptions& options, WebViewContext context);
    void begin();
    Result<> on_environment(HRESULT code, ICoreWebView2Environment* environment);
    Result<> on_controller(HRESULT code, ICoreWebView2Controller* controller);
    Result<> apply_settings();
    Result<> register_events();
    Result<> register_content();    // wv2_content.cpp
    Result<> register_downloads();  // wv2_downloads.cpp
    Result<> register_permissions();    // wv2_permissions.cpp
    void grant_notification_origins();  // wv2_permissions.cpp
    Result<> register_notifications();  // wv2_notifications.cpp
    void withdraw_page_alerts();        // wv2_notifications.cpp: the window goes
    // The engine's processes ending under the page, and the page's way back (wv2_process.cpp).
    Result<> register_process_failed();
    void on_page_process_failed(const char* what, bool engine_gone);
    // The window's keys before the page's, the find bar, and the page's context menu (wv2_accelerators.cpp,
    // wv2_find.cpp, wv2_context_menu.cpp).
    Result<> register_accelerators();
    Result<> register_context_menu();
    // False when the window has no use for the key (find on a runtime without a find interface).
    bool take_shortcut(Shortcut shortcut);
    static LRESULT CALLBACK host_keys(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data);  // the host window's own keys
    struct FindInPage;
    std::shared_ptr<FindInPage> find_;
    void recover();
    void cancel_recovery();
    bool ending() const;
    static void CALLBACK on_recovery_timer(HWND, UINT, UINT_PTR id, DWORD);
    void add_scripts(std::size_t next);
    void become_ready();
    void fail_start(const std::string& error);
    // Runs `task` now when the engine is ready, later when it is starting, never when it failed or closed;
    // `dropped` runs instead when a queued task will never run.
    void when_ready(std::function<void()> task, std::function<void()> dropped = {});
    // For the calls that answer: true when the call was taken care of, queued until the engine is ready (to run
    // `again` then) or refused since it never will be.
    template <class T>
    bool wait_for_start(std::function<void()> again, const Done<T>& done) {
        if (state_ == State::ready) return false;
        if (state_ == State::starting) {
            when_ready(std::move(again), [done] { done(fail("the web view did not start")); });
        } else {
            done(fail(state_ == State::closed ? "window is destroyed" : "the web view did not start"));
        }
        return true;
    }
    void drop_queued();
    void note_url();
    void report_load(PageLoadKind kind);
    void navigate_now(const std::string& address);
    std::string asked_url_;  // the address the program itself last had the view load (UI thread)
    // The loading page's hold on a navigation asked for meanwhile (framework/web/first_load_gate.h). The engine
    // does not report the page's first frame, so the navigation goes at the load's end. `first_load_step` loads
    // what the gate let go and arms the timer for its next deadline.
    void first_load_step(std::optional<std::string> go);
    // The page has had its turn, whatever became of it: a navigation that waited goes ahead.
    void first_load_done();
    static void CALLBACK on_first_load_timer(HWND, UINT, UINT_PTR id, DWORD);
    // The offline page in place of the engine's error page for a navigation that found no network, and its
    // retries (wv2_offline.cpp). True when the offline page is shown.
    bool show_offline_page(int web_error_status);
    void schedule_offline_retry();
    void probe_offline_page();
    void offline_page_left();  // a page arrived: the offline state ends unless it is an own page
    void use_less_memory(bool low);  // wv2_memory.cpp
    void on_page_message(const std::string& source, const std::optional<std::string>& text);  // wv2_content.cpp
    void on_download_state(ICoreWebView2DownloadOperation* operation);         // wv2_downloads.cpp
    void forget_downloads();                                                   // wv2_downloads.cpp
    // Removes every registration and lets go of the engine's objects (closing, or before starting it again).
    void release_engine();

    struct Engine;  // the engine's objects and event tokens, in wv2_webview.cpp
    struct Download {
        std::string url;
        std::filesystem::path path;
    };

    HWND parent_;
    std::weak_ptr<Window> owner_;
    WindowOptions options_;
    WebViewContext context_;
    std::unique_ptr<Engine> engine_;
    DWORD thread_;  // the UI thread, the engine's
    State state_ = State::starting;
    struct Queued {
        std::function<void()> task, dropped;
    };
    std::vector<Queued> queued_;
    std::string host_secret_;  // marks messages from the host's own scripts (see wv2_content.cpp)
    FirstLoadGate first_load_;
    UINT_PTR first_load_timer_ = 0;
    mutable std::mutex url_lock_;
    std::string url_;
    std::map<ICoreWebView2DownloadOperation*, Download> downloads_;
    WebProcessRecovery recovery_;
    UINT_PTR recovery_timer_ = 0;
    std::string recovery_url_;           // what the waiting reload loads
    bool recovery_restarts_engine_ = false;  // the browser process went: the reload starts the engine again
    int inset_ = 0;
    Rgba background_{255, 255, 255, 255};  // what the controller is given as soon as it exists
    std::string last_started_;  // the address of the top document's latest navigation that went ahead
    std::string offline_url_;   // the page the offline page stands in for; empty while not offline
    unsigned offline_attempt_ = 0;
    unsigned offline_probe_ = 0;  // numbers the probes, so that a stale one's answer is dropped
    UiTimer offline_timer_{context_.timers};
    HiddenRelease hidden_;
    UiTimer memory_timer_{context_.timers};
    bool memory_target_missing_noted_ = false;
    std::vector<unsigned> page_alerts_;      // the desktop alerts of this view's pages still shown
};

}  // namespace fw::wv2
