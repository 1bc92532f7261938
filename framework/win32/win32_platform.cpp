// The Windows platform: the message loop on the main thread with posting through its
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

#include <chrono>
#include <cstdio>

#include "framework/app.h"
#include "framework/build_kind.h"
#include "framework/platform_base.h"
#include "framework/win32/services/win32_appearance.h"
#include "framework/win32/services/win32_autostart.h"
#include "framework/win32/services/win32_message_boxes.h"
#include "framework/win32/services/win32_network_watch.h"
#include "framework/win32/services/win32_notifier.h"
#include "framework/win32/services/win32_single_instance.h"
#include "framework/win32/services/win32_tray.h"
#include "framework/win32/system/win32_desktop_proxy.h"
#include "framework/win32/system/win32_known_folders.h"
#include "framework/win32/system/win32_process.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_scripts.h"
#include "framework/win32/win32_facilities.h"
#include "framework/win32/window/win32_message_loop.h"
#include "framework/win32/window/win32_window.h"

namespace fw {

namespace {

// The web view's engine could not be started: the program has nothing to show.
constexpr int kNoWebViewCode = 3;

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

class Win32Platform final : public PlatformBase {
public:
    explicit Win32Platform(const AppConfig& config) : PlatformBase(config), args_(read_command_line()) {
        ui_thread_ = ::GetCurrentThreadId();
        // The same application id as the installer's Start-menu shortcut: the shell then groups the taskbar button
        // with the shortcut and attributes the program's notifications to it. Failing leaves only the grouping.
        ::SetCurrentProcessExplicitAppUserModelID(win32::widen(this->config()->identifier).c_str());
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

    Result<> init_impl(App app, const FacilityRequest& facilities) override {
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
                                                 auto all = trays();
                                                 return all.empty() ? nullptr : win32_tray(all.front());
                                             }));
        }
        app.manage<Appearance>(win32::make_app_theme_appearance());
        // Offline pages try their page at once when the network changes (the watch's thread posts to the UI's).
        network_watch_ = win32::watch_network([this] {
            post([this] {
                for (const auto& window : windows()) win32::network_changed(*window);
            });
        });
        if (facilities.autostart) {
            app.manage<Autostart>(
                win32::make_run_key_autostart(config()->product_name, facilities.autostart_args));
        }
        return {};
    }

    [[noreturn]] void run(PlatformHooks hooks) override {
        ui_thread_ = ::GetCurrentThreadId();
        set_hooks(std::move(hooks));
        if (!loop_) fail_setup(loop_error_);
        // Set-up runs first: tasks posted before the loop started wait behind it in the message queue.
        run_setup();
        finish_impl(loop_->run());
    }

    bool post(std::function<void()> task) override {
        if (exit_state()->ending || !loop_) return false;
        return loop_->post(std::move(task));
    }

    bool is_ui_thread() const override { return ::GetCurrentThreadId() == ui_thread_; }

    Result<WindowPtr> create_window_impl(const WindowOptions& options) override {
        if (!loop_) return fail(loop_error_);
        auto made = win32::create_native_window(
            options, *loop_,
            [this](Window& window, const WindowEvent& event) {
                if (hooks().window_event) hooks().window_event(window, event);
                if (event.kind == WindowEventKind::destroyed) window_registry()->remove(&window);
            },
            web_view_context());
        if (!made) return fail(made.error());
        return WindowPtr(*made);
    }

    Result<TrayPtr> create_tray_impl(const TrayOptions& options) override {
        if (!loop_) return fail(loop_error_);
        auto made = win32::create_tray_icon(options, *loop_);
        if (!made) return fail(made.error());
        return TrayPtr(*made);
    }

    std::string page_event_script_impl(std::string_view event, const std::string& payload_json) override {
        return wv2::page_event_script(event, payload_json);
    }

    void run_on_own_content_impl(Window& window, const std::string& script) override {
        win32::run_on_own_content(window, script);
    }

    Result<std::filesystem::path> user_data_root() override { return win32::roaming_app_data(); }

    std::optional<std::filesystem::path> user_download_dir() override {
        auto folder = win32::downloads_folder();
        if (!folder) return std::nullopt;
        return *folder;
    }

    std::vector<std::string> args() override { return args_; }
    updater::ProxyLookup desktop_proxies_impl() override { return &win32::desktop_proxies; }

private:
    wv2::WebViewContext web_view_context() {
        wv2::WebViewContext context;
        context.config = config();
        context.opener = opener_;
        context.intercept_links = intercept_links_;
        context.release_build = release_build;
        context.page_load = [this](Window& window, const std::string& url, PageLoadKind kind) {
            if (hooks().page_load) hooks().page_load(window, url, kind);
        };
        context.failed = [this](const std::string& error) { web_view_failed(error); };
        context.exiting = [exit = exit_state()] { return exit->exiting || exit->ending; };
        // The pages' notifications take the same way as the download notifications: the tray icon's balloons.
        context.alerts = win32::make_balloon_alerts([this]() -> std::shared_ptr<win32::Win32Tray> {
            auto all = trays();
            return all.empty() ? nullptr : win32_tray(all.front());
        });
        return context;
    }

    // One box, on the UI thread, before anything else happens: the program cannot run without its web view.
    [[noreturn]] void web_view_failed(const std::string& error) {
        std::fprintf(stderr, "[webview2] the web view cannot start: %s\n", error.c_str());
        std::fflush(stderr);
        exit_state()->ending = true;  // nothing new is started while the box is open
        const auto text = missing_runtime_text(config()->product_name, error);
        const auto title = win32::widen(config()->product_name);
        ::MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        finish_impl(kNoWebViewCode);
    }

    // The same program with the same command line, in the same folder. This instance gives up its claim first,
    // or the new process would hand over to it and end.
    [[noreturn]] void restart_impl() override {
        single_instance_.reset();
        std::wstring exe = win32::own_program_path();
        std::wstring command = ::GetCommandLineW();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (exe.empty() || !::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                             nullptr, &startup, &process)) {
            std::fprintf(stderr, "restart: CreateProcess failed (%lu)\n", static_cast<unsigned long>(::GetLastError()));
            finish_impl(1);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        finish_impl(0);
    }

    // A second launch ends here with code 0, before any window; a failure to tell which one this is lets the
    // program run, which is better than not starting at all.
    void claim_single_instance() {
        auto role = win32::SingleInstance::claim(
            config()->identifier, win32::current_launch(),
            [this](win32::Handover handover) {
                // Not inside WM_COPYDATA: the sender waits for its answer until then.
                post([this, handover = std::move(handover)]() mutable {
                    if (hooks().second_instance)
                        hooks().second_instance(std::move(handover.args), std::move(handover.cwd));
                });
            },
            single_instance_);
        if (!role) {
            std::fprintf(stderr, "[win32] %s\n", role.error().c_str());
            return;
        }
        if (*role == win32::SingleInstance::Role::handed_over) finish_impl(0);
    }

    // Log-off or shut-down: Windows ends the process as soon as WM_ENDSESSION returns, so the exit request is
    // made here and, if the application holds it back for its exit work, that work runs here until it lets the
    // exit proceed (which ends the process at once) or the time is up. The cookie flush waits on the web view's
    // answer, a window message, so the wait dispatches messages and not only our own tasks.
    void handle_session_end() {
        handle_exit_request(0);
        loop_->run_messages_until([] { return false; }, kSessionEndLimit);
        std::fprintf(stderr, "[win32] the session ends before the exit work finished\n");
        finish_impl(0);
    }

    // Detached threads (the cookie poll, an update check) may still run: end the process without running static
    // destructors under their feet, once every stream is flushed.
    [[noreturn]] void finish_impl(int code) override {
        exit_state()->ending = true;
        // The notification area keeps an icon whose owner is gone until the mouse passes over it.
        if (loop_ && loop_->is_loop_thread()) {
            for (const auto& tray : trays()) win32_tray(tray)->remove();
        }
        std::fflush(nullptr);
        ::ExitProcess(static_cast<UINT>(code));
    }

    // Every tray icon in the registry is one this backend made.
    static std::shared_ptr<win32::Win32Tray> win32_tray(const TrayPtr& tray) {
        return std::static_pointer_cast<win32::Win32Tray>(tray);
    }

    std::vector<std::string> args_;
    DWORD ui_thread_ = 0;
    std::unique_ptr<win32::MessageLoop> loop_;
    std::unique_ptr<win32::SingleInstance> single_instance_;
    std::unique_ptr<win32::NetworkWatch> network_watch_;
    std::shared_ptr<UrlOpener> opener_;
    bool intercept_links_ = false;
    std::string loop_error_;
};

}  // namespace

std::unique_ptr<Platform> make_platform(const AppConfig& config) { return std::make_unique<Win32Platform>(config); }

}  // namespace fw
