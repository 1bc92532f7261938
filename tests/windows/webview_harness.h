#pragma once
// The test harness of the web view backend's tests: a window with its web view on this thread's message loop,
// against the stand-in runtime (the tests' own WebView2Loader.dll beside the test program, found by the same
// lookup that finds the real loader beside the product). The stand-in records what the backend asked of it, plays
// the page's side and counts the COM objects alive.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/window/win32_message_loop.h"
#include "framework/win32/window/win32_window.h"
#include "standin_control.h"

namespace wv2_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kAgent = "Mozilla/5.0 (test agent)";

// Stands in for the system's URL opener: it reports success and keeps the URL, so no browser
// starts during a test.
class RecordingOpener final : public fw::UrlOpener {
public:
    fw::Result<> open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    std::vector<std::string> opened;
};

struct Load {
    std::string url;
    fw::PageLoadKind kind;
    bool operator==(const Load&) const = default;
};

// Each entry is fetched in two calls: with a null buffer to learn its size, then into a string of
// that size. The size includes the terminating NUL, so "abc" gives 4 characters and the last one
// is dropped.
inline std::vector<std::string> standin_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, count = standin_log_count(); i < count; ++i) {
        std::string line(standin_log_entry(i, nullptr, 0), '\0');
        standin_log_entry(i, line.data(), line.size());
        // The check matters because `pop_back` on an empty string is undefined.
        if (!line.empty()) line.pop_back();  // the NUL
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> jar() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, count = standin_cookie_count(); i < count; ++i) {
        std::string line(standin_cookie_entry(i, nullptr, 0), '\0');
        standin_cookie_entry(i, line.data(), line.size());
        if (!line.empty()) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The index of the first log line starting with `prefix`, or -1.
inline long find_line(const std::vector<std::string>& log, const std::string& prefix) {
    // Only the start of a line is compared, so text in the middle of an entry does not match.
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].starts_with(prefix)) return static_cast<long>(i);
    return -1;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

inline fw::Cookie cookie(std::string name, std::string value, std::string domain) {
    fw::Cookie made;
    made.name = std::move(name);
    made.value = std::move(value);
    made.domain = std::move(domain);
    made.path = "/";
    made.expires = 1893456000;  // 2030-01-01
    made.secure = true;
    made.http_only = true;
    made.same_site = fw::SameSite::lax;
    return made;
}

struct Harness {
    std::unique_ptr<fw::win32::MessageLoop> loop;
    std::shared_ptr<fw::Window> window;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    fs::path folder;
    std::vector<std::string> navigations, new_windows, host_messages, failures;
    std::vector<Load> loads;
    std::vector<fw::DownloadFinished> downloads;
    fs::path download_to;
    long live_before = 0;
    bool exiting = false;  // what the platform says of an exit under way
    fw::win32::DesktopAlerts alerts;  // where the pages' notifications go (none unless a test sets it)
    fw::wv2::TimerStarter timers;  // the web view's timers (empty: the system's)

    Harness() {
        standin_reset();
        live_before = standin_live_objects();
        auto made = fw::win32::MessageLoop::create(L"NimboWebViewTests", {});
        EXPECT_TRUE(made);
        loop = std::move(*made);
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() /
                 ("webview-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
        fs::create_directories(folder);
        download_to = folder / "chosen" / "report.pdf";
    }
    ~Harness() {
        // The window goes first and the pump then runs what its destruction queued, while the
        // vectors the handlers write to still exist. `window` is null when `open` failed or was
        // not called.
        if (window) (void)window->destroy();
        pump();
        std::error_code ignored;
        // The overload with an error code is used so that a file still in use cannot make the
        // destructor throw.
        fs::remove_all(folder, ignored);
    }

    fw::WindowOptions options() {
        fw::WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.visible = false;
        options.decorations = false;
        options.user_agent = kAgent;
        options.data_directory = folder / "webview";
        options.init_scripts = {{"/*font*/ 1;", true, false},
                                {"/*toolbar*/ 2;", true, false},
                                {"/*chrome*/ 3;", false, false},
                                {"/*press*/ 4;", true, true}};
        auto& handlers = options.handlers;
        handlers.on_navigation = [this](const std::string& url) {
            navigations.push_back(url);
            // The URL is recorded even when it is refused: any URL containing "/blocked" returns
            // false.
            return url.find("/blocked") == std::string::npos;
        };
        handlers.on_new_window = [this](const std::string& url) { new_windows.push_back(url); };
        handlers.on_page_load = [this](fw::Window&, const std::string& url, fw::PageLoadKind kind) {
            loads.push_back({url, kind});
        };
        handlers.on_download = [this](const std::string&, const fs::path&) { return download_to; };
        handlers.on_download_finished = [this](const fw::DownloadFinished& done) { downloads.push_back(done); };
        handlers.on_host_script_message = [this](const std::string& text) { host_messages.push_back(text); };
        return options;
    }

    fw::wv2::WebViewContext context() {
        fw::wv2::WebViewContext context;
        auto config = std::make_shared<fw::AppConfig>();
        config->assets = {{"/index.html", "text/html", "<!doctype html><p>loading</p>"},
                          {"/app.js", "text/javascript", "1;"}};
        config->content_security_policy = "default-src 'self'";
        config->permissions.grants = {{"opener:open-url", {"main"}, true}};
        config->permissions.url_opener_scope = {"https://*", "mailto:*"};
        context.config = config;
        context.opener = opener;
        context.intercept_links = true;
        context.failed = [this](const std::string& error) { failures.push_back(error); };
        context.exiting = [this] { return exiting; };
        context.alerts = alerts;
        context.timers = timers;
        return context;
    }

    void open(const fw::WindowOptions& with) {
        auto made = fw::win32::create_native_window(
            with, *loop, [](fw::Window&, const fw::WindowEvent&) {}, context());
        // ASSERT_TRUE returns from this function only, so callers wrap `open` in
        // ASSERT_NO_FATAL_FAILURE to stop as well. On failure `window` stays null.
        ASSERT_TRUE(made) << made.error();
        window = *made;
        pump();
    }
    void open() { open(options()); }

    // Runs the stand-in's queued work and this thread's posted tasks until both are idle.
    void pump() {
        for (int round = 0; round < 50; ++round) {
            int ran = standin_run_pending();
            MSG message;
            bool dispatched = false;
            while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
                dispatched = true;
            }
            if (ran == 0 && !dispatched) return;
        }
    }

    // Runs `call` on a thread of its own, as the shells' workers do, while this (the UI) thread pumps.
    template <class Call>
    auto off_ui(Call call) {
        // The optional spares the result type a default constructor. `call` must return a value
        // and must not throw, since an exception leaving a `std::thread` terminates the program.
        std::optional<decltype(call())> result;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            result.emplace(call());
            done = true;
        });
        // Joining straight away would block the thread whose messages the call may be waiting for.
        // `done` is set after the result is stored, and the short sleep keeps the loop from
        // spinning.
        while (!done) {
            pump();
            ::Sleep(2);
        }
        worker.join();
        return std::move(*result);
    }
};

}  // namespace wv2_test
