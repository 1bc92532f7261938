// The Windows platform as far as it is built: the message loop on the main thread with posting through its
// message-only window, the session's end and WM_CLOSE as exit requests, the user's folders, the command line,
// the updater facility, message boxes, launch at login, one instance per user, native windows, the tray icon with
// balloon notifications, restart and the exit path. Each window's web view is the engine found through the loader
// beside the program; a program whose engine cannot start says so in a message box and ends.

// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "framework/app.h"
#include "framework/guard.h"
#include "framework/platform.h"
#include "framework/updater/updater_facility.h"
#include "framework/win32/system/win32_known_folders.h"
#include "framework/win32/system/win32_process.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_scripts.h"
#include "framework/win32/win32_autostart.h"
#include "framework/win32/win32_facilities.h"
#include "framework/win32/win32_message_boxes.h"
#include "framework/win32/win32_message_loop.h"
#include "framework/win32/win32_notifier.h"
#include "framework/win32/win32_single_instance.h"
#include "framework/win32/win32_tray.h"
#include "framework/win32/win32_window.h"

namespace fw {

namespace {

constexpr int kSetupFailedCode = 101;
// The web view's engine could not be started: the program has nothing to show.
constexpr int kNoWebViewCode = 3;
#ifdef NDEBUG
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

// What the user reads when the engine cannot start: what is missing, where to get it, and the detail for support.
std::wstring missing_runtime_text(const std::string& product, const std::string& error) {
    return win32::widen(product + " cannot show its window: the Microsoft Edge WebView2 Runtime is missing or could "
                                  "not be started.\n\nInstall the Evergreen WebView2 Runtime from "
                                  "https://developer.microsoft.com/microsoft-edge/webview2/ and start " +
                        product + " again.\n\nDetail: " + error);
}
// How long the end of the session waits for the exit work (the cookie flush) before the process ends anyway;
// Windows itself gives a program about five seconds before it offers the user to end it.
constexpr std::chrono::milliseconds kSessionEndLimit{4500};

std::vector<std::string> read_command_line() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!raw) return args;
    for (int i = 0; i < count; ++i) args.push_back(win32::narrow(raw[i]));
    ::LocalFree(raw);
    return args;
}

std::shared_ptr<UpdaterFacility> make_updater(const AppConfig& config) {
    auto entry = config.facilities.find("updater");
    Json settings = entry == config.facilities.end() ? Json::object() : entry->second;
    return make_updater_facility(settings, config.version, current_platform_key());
}

class Win32Platform final : public Platform {
public:
    explicit Win32Platform(const AppConfig& config) : config_(config), args_(read_command_line()) {
        ui_thread_ = ::GetCurrentThreadId();
        // The same application id as the installer's Start-menu shortcut: the shell then groups the taskbar button
        // with the shortcut and attributes the program's notifications to it. Failing leaves only the grouping.
        ::SetCurrentProcessExplicitAppUserModelID(win32::widen(config_.identifier).c_str());
        // Made at once on the main thread, so that a post before the loop runs is kept for its first turn.
        auto loop =
            win32::MessageLoop::create(L"NimboFrameworkApp", {.close_requested = [this] { handle_exit_request(0); },
                                                              .session_ending = [this] { handle_session_end(); }});
        if (loop) {
            loop_ = std::move(*loop);
        } else {
            loop_error_ = loop.error();
        }
    }

    Result<> init(App app, const FacilityRequest& facilities) override {
        if (!loop_) return fail(loop_error_);
        if (facilities.single_instance) claim_single_instance();
        app.manage<MessageBoxes>(
            win32::make_message_boxes([this](std::function<void()> task) { return post(std::move(task)); }));
        if (facilities.url_opener) {
            opener_ = win32::make_shell_url_opener();
            app.manage<UrlOpener>(opener_);
        }
        intercept_links_ = facilities.url_opener && facilities.intercept_links;
        if (facilities.notifications) {
            app.manage<Notifier>(
                win32::make_balloon_notifier([this](std::function<void()> task) { return post(std::move(task)); },
                                             [this]() -> std::shared_ptr<win32::Win32Tray> {
                                                 std::lock_guard lock(windows_lock_);
                                                 return trays_.empty() ? nullptr : trays_.front();
                                             }));
        }
        if (facilities.autostart) {
            app.manage<Autostart>(win32::make_run_key_autostart(config_.product_name, facilities.autostart_args));
        }
        if (facilities.updater) app.manage<UpdaterFacility>(make_updater(config_));
        return {};
    }

    [[noreturn]] void run(PlatformHooks hooks) override {
        ui_thread_ = ::GetCurrentThreadId();
        hooks_ = std::move(hooks);
        if (!loop_) fatal(loop_error_);
        // Set-up runs first: tasks posted before the loop started wait behind it in the message queue.
        if (hooks_.setup) {
            if (auto done = hooks_.setup(); !done) fatal(done.error());
        }
        finish(loop_->run());
    }

    bool post(std::function<void()> task) override {
        if (ending_ || !loop_) return false;
        return loop_->post(std::move(task));
    }

    bool is_ui_thread() const override { return ::GetCurrentThreadId() == ui_thread_; }

    Result<WindowPtr> create_window(const WindowOptions& options) override {
        if (!loop_) return fail(loop_error_);
        if (window(options.label)) return fail("window " + options.label + ": the label is taken");
        auto made = win32::create_native_window(
            options, *loop_,
            [this](Window& window, const WindowEvent& event) {
                if (hooks_.window_event) hooks_.window_event(window, event);
                if (event.kind == WindowEventKind::destroyed) {
                    std::lock_guard lock(windows_lock_);
                    windows_.erase(window.label());
                }
            },
            web_view_context());
        if (!made) return fail(made.error());
        std::lock_guard lock(windows_lock_);
        windows_.emplace(options.label, *made);
        return *made;
    }
    WindowPtr window(std::string_view label) override {
        std::lock_guard lock(windows_lock_);
        auto found = windows_.find(std::string(label));
        return found == windows_.end() ? nullptr : found->second;
    }
    std::vector<WindowPtr> windows() override {
        std::lock_guard lock(windows_lock_);
        std::vector<WindowPtr> all;
        for (const auto& [label, window] : windows_) all.push_back(window);
        return all;
    }

    Result<TrayPtr> create_tray(const TrayOptions& options) override {
        if (!loop_) return fail(loop_error_);
        if (tray(options.id)) return fail("tray " + options.id + ": the id is taken");
        auto made = win32::create_tray_icon(options, *loop_);
        if (!made) return fail(made.error());
        std::lock_guard lock(windows_lock_);
        trays_.push_back(*made);
        return TrayPtr(*made);
    }
    TrayPtr tray(std::string_view id) override {
        std::lock_guard lock(windows_lock_);
        for (const auto& tray : trays_)
            if (tray->id() == id) return tray;
        return nullptr;
    }

    void emit_to_pages(std::string_view event, const std::string& payload_json) override {
        auto script = wv2::page_event_script(event, payload_json);
        post([this, script] {
            for (const auto& window : windows()) win32::run_on_own_content(*window, script);
        });
    }

    void request_exit(int code) override {
        post([this, code] { handle_exit_request(code); });
    }

    [[noreturn]] void restart() override {
        if (!is_ui_thread() && post([this] { restart_now(); })) {
            // The UI thread starts the new process and ends this one; this thread only waits for that.
            for (;;) ::Sleep(INFINITE);
        }
        restart_now();
    }

    Result<std::filesystem::path> user_data_root() override { return win32::roaming_app_data(); }

    std::optional<std::filesystem::path> user_download_dir() override {
        auto folder = win32::downloads_folder();
        if (!folder) return std::nullopt;
        return *folder;
    }

    std::vector<std::string> args() override { return args_; }

private:
    wv2::WebViewContext web_view_context() {
        wv2::WebViewContext context;
        context.config = std::make_shared<const AppConfig>(config_);
        context.opener = opener_;
        context.intercept_links = intercept_links_;
        context.release_build = kReleaseBuild;
        context.page_load = [this](Window& window, const std::string& url, PageLoadKind kind) {
            if (hooks_.page_load) hooks_.page_load(window, url, kind);
        };
        context.failed = [this](const std::string& error) { web_view_failed(error); };
        context.exiting = [this] { return exiting_ || ending_; };
        return context;
    }

    // One box, on the UI thread, before anything else happens: the program cannot run without its web view.
    [[noreturn]] void web_view_failed(const std::string& error) {
        std::fprintf(stderr, "[webview2] the web view cannot start: %s\n", error.c_str());
        std::fflush(stderr);
        ending_ = true;  // nothing new is started while the box is open
        const auto text = missing_runtime_text(config_.product_name, error);
        const auto title = win32::widen(config_.product_name);
        ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        finish(kNoWebViewCode);
    }

    // The same program with the same command line, in the same folder. This instance gives up its claim first,
    // or the new process would hand over to it and end.
    [[noreturn]] void restart_now() {
        single_instance_.reset();
        std::wstring exe = win32::own_program_path();
        std::wstring command = ::GetCommandLineW();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (exe.empty() || !::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                             nullptr, &startup, &process)) {
            std::fprintf(stderr, "restart: CreateProcess failed (%lu)\n", static_cast<unsigned long>(::GetLastError()));
            finish(1);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        finish(0);
    }

    // A second launch ends here with code 0, before any window; a failure to tell which one this is lets the
    // program run, which is better than not starting at all.
    void claim_single_instance() {
        auto role = win32::SingleInstance::claim(
            config_.identifier, win32::current_launch(),
            [this](win32::Handover handover) {
                // Not inside WM_COPYDATA: the sender waits for its answer until then.
                post([this, handover = std::move(handover)]() mutable {
                    if (hooks_.second_instance)
                        hooks_.second_instance(std::move(handover.args), std::move(handover.cwd));
                });
            },
            single_instance_);
        if (!role) {
            std::fprintf(stderr, "[win32] %s\n", role.error().c_str());
            return;
        }
        if (*role == win32::SingleInstance::Role::handed_over) finish(0);
    }

    void handle_exit_request(int code) {
        exiting_ = true;
        auto prevented = std::make_shared<bool>(false);
        RunEvent event{RunEvent::Kind::exit_requested, code, [prevented] { *prevented = true; }};
        if (hooks_.run_event) guarded("[win32] run event", [&] { hooks_.run_event(event); });
        if (!*prevented) finish(code);
    }

    // Log-off or shut-down: Windows ends the process as soon as WM_ENDSESSION returns, so the exit request is
    // made here and, if the application holds it back for its exit work, that work's posted tasks run here until
    // it lets the exit proceed (which ends the process) or the time is up.
    void handle_session_end() {
        handle_exit_request(0);
        loop_->run_tasks_until([] { return false; }, kSessionEndLimit);
        std::fprintf(stderr, "[win32] the session ends before the exit work finished\n");
        finish(0);
    }

    [[noreturn]] void fatal(const std::string& text) {
        std::fprintf(stderr, "error while running application: %s\n", text.c_str());
        finish(kSetupFailedCode);
    }

    // Detached threads (the cookie poll, an update check) may still run: end the process without running static
    // destructors under their feet, once every stream is flushed.
    [[noreturn]] void finish(int code) {
        ending_ = true;
        // The notification area keeps an icon whose owner is gone until the mouse passes over it.
        if (loop_ && loop_->is_loop_thread()) {
            std::lock_guard lock(windows_lock_);
            for (const auto& tray : trays_) tray->remove();
        }
        std::fflush(nullptr);
        ::ExitProcess(static_cast<UINT>(code));
    }

    AppConfig config_;
    std::vector<std::string> args_;
    DWORD ui_thread_ = 0;
    PlatformHooks hooks_;
    std::unique_ptr<win32::MessageLoop> loop_;
    std::unique_ptr<win32::SingleInstance> single_instance_;
    std::mutex windows_lock_;  // windows are created and destroyed on the UI thread, looked up from any
    std::map<std::string, WindowPtr> windows_;
    std::vector<std::shared_ptr<win32::Win32Tray>> trays_;
    std::shared_ptr<UrlOpener> opener_;
    bool intercept_links_ = false;
    std::string loop_error_;
    std::atomic<bool> ending_ = false;
    // An exit request is under way: the run-event hook may hold it back for its exit work, but the process ends.
    std::atomic<bool> exiting_ = false;
};

}  // namespace

std::unique_ptr<Platform> make_platform(const AppConfig& config) { return std::make_unique<Win32Platform>(config); }

}  // namespace fw
