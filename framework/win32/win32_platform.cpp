// The Windows platform as far as it is built: the message loop on the main thread with posting, the user's
// folders, the command line, the updater facility and the exit path. Windows, web views and the tray are not
// built yet, so creating one fails with a clear error and start-up ends on the program's fatal start-up path.
// clang-format off
#include <windows.h>  // first: the other system headers build on it
// clang-format on

#include <shellapi.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/guard.h"
#include "framework/platform.h"
#include "framework/updater/updater_facility.h"
#include "framework/win32/system/win32_known_folders.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/win32_facilities.h"

namespace fw {

namespace {

constexpr int kSetupFailedCode = 101;
// Posted to the UI thread's queue: run the tasks waiting in `Win32Platform::tasks_`.
constexpr UINT kRunTasks = WM_APP + 1;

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
    }

    Result<> init(App app, const FacilityRequest& facilities) override {
        app.manage<MessageBoxes>(win32::make_unavailable_message_boxes());
        if (facilities.url_opener) app.manage<UrlOpener>(win32::make_unavailable_url_opener());
        if (facilities.notifications) app.manage<Notifier>(win32::make_unavailable_notifier());
        if (facilities.autostart) app.manage<Autostart>(win32::make_unavailable_autostart());
        if (facilities.updater) app.manage<UpdaterFacility>(make_updater(config_));
        return {};
    }

    [[noreturn]] void run(PlatformHooks hooks) override {
        ui_thread_ = ::GetCurrentThreadId();
        hooks_ = std::move(hooks);
        MSG message;
        // Makes the thread's message queue exist before any other thread posts to it.
        ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        running_ = true;
        if (hooks_.setup) {
            if (auto done = hooks_.setup(); !done) fatal(done.error());
        }
        run_tasks();
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.hwnd == nullptr && message.message == kRunTasks) {
                run_tasks();
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        finish(static_cast<int>(message.wParam));
    }

    bool post(std::function<void()> task) override {
        {
            std::lock_guard lock(tasks_lock_);
            if (ended_) return false;
            tasks_.push_back(std::move(task));
        }
        // Before the loop runs, the queue is drained once set-up has run.
        return !running_ || ::PostThreadMessageW(ui_thread_, kRunTasks, 0, 0) != 0;
    }

    bool is_ui_thread() const override { return ::GetCurrentThreadId() == ui_thread_; }

    Result<WindowPtr> create_window(const WindowOptions& options) override {
        return fail("window " + options.label + ": the Windows backend has no web view yet");
    }
    WindowPtr window(std::string_view) override { return nullptr; }
    std::vector<WindowPtr> windows() override { return {}; }

    Result<TrayPtr> create_tray(const TrayOptions& options) override {
        return fail("tray " + options.id + ": the Windows backend has no tray icon yet");
    }
    TrayPtr tray(std::string_view) override { return nullptr; }

    void emit_to_pages(std::string_view, const std::string&) override {}  // no web view, no page to reach

    void request_exit(int code) override {
        post([this, code] { handle_exit_request(code); });
    }

    [[noreturn]] void restart() override {
        std::fprintf(stderr, "restart: the Windows backend cannot restart the program yet\n");
        finish(1);
    }

    Result<std::filesystem::path> user_data_root() override { return win32::roaming_app_data(); }

    std::optional<std::filesystem::path> user_download_dir() override {
        auto folder = win32::downloads_folder();
        if (!folder) return std::nullopt;
        return *folder;
    }

    std::vector<std::string> args() override { return args_; }

private:
    void run_tasks() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(tasks_lock_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            guarded("posted task", task);
        }
    }

    void handle_exit_request(int code) {
        auto prevented = std::make_shared<bool>(false);
        RunEvent event{RunEvent::Kind::exit_requested, code, [prevented] { *prevented = true; }};
        if (hooks_.run_event) hooks_.run_event(event);
        if (!*prevented) finish(code);
    }

    [[noreturn]] void fatal(const std::string& text) {
        std::fprintf(stderr, "error while running application: %s\n", text.c_str());
        finish(kSetupFailedCode);
    }

    // Detached threads (the cookie poll, an update check) may still run: end the process without running static
    // destructors under their feet, once every stream is flushed.
    [[noreturn]] void finish(int code) {
        {
            std::lock_guard lock(tasks_lock_);
            ended_ = true;
        }
        std::fflush(nullptr);
        ::ExitProcess(static_cast<UINT>(code));
    }

    AppConfig config_;
    std::vector<std::string> args_;
    DWORD ui_thread_ = 0;
    PlatformHooks hooks_;
    std::atomic<bool> running_ = false;
    std::mutex tasks_lock_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<Platform> make_platform(const AppConfig& config) { return std::make_unique<Win32Platform>(config); }

}  // namespace fw
