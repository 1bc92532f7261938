// The Windows web view against the stand-in runtime: the tests' own WebView2Loader.dll beside this program, found
// by the same lookup that finds the real loader beside the product. It records what the backend asked of it, plays
// the page's side and counts the COM objects alive.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/win32/system/win32_text.h"
#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/win32_message_loop.h"
#include "framework/win32/win32_window.h"
#include "standin_control.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kAgent = "Mozilla/5.0 (test agent)";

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

std::vector<std::string> standin_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, count = standin_log_count(); i < count; ++i) {
        std::string line(standin_log_entry(i, nullptr, 0), '\0');
        standin_log_entry(i, line.data(), line.size());
        if (!line.empty()) line.pop_back();  // the NUL
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> jar() {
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
long find_line(const std::vector<std::string>& log, const std::string& prefix) {
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].starts_with(prefix)) return static_cast<long>(i);
    return -1;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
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

    Harness() {
        standin_reset();
        live_before = standin_live_objects();
        auto made = fw::win32::MessageLoop::create(L"NimboWebViewTests", {});
        EXPECT_TRUE(made);
        loop = std::move(*made);
        folder = fs::temp_directory_path() / ("webview-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                              std::to_string(::GetTickCount64()));
        fs::create_directories(folder);
        download_to = folder / "chosen" / "report.pdf";
    }
    ~Harness() {
        if (window) (void)window->destroy();
        pump();
        std::error_code ignored;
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
        return context;
    }

    void open(const fw::WindowOptions& with) {
        auto made = fw::win32::create_native_window(with, *loop, [](fw::Window&, const fw::WindowEvent&) {}, context());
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
        std::optional<decltype(call())> result;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            result.emplace(call());
            done = true;
        });
        while (!done) {
            pump();
            ::Sleep(2);
        }
        worker.join();
        return std::move(*result);
    }
};

TEST(Wv2WebView, StartsInOrderWithItsSettingsAndScriptsThenLoadsTheOwnContent) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    auto log = standin_log();
    const std::string text = joined(log);
    ASSERT_TRUE(ui.failures.empty()) << ui.failures.front();

    // The profile is the folder the shells chose, as an absolute path.
    long environment = find_line(log, "CreateCoreWebView2EnvironmentWithOptions ");
    ASSERT_GE(environment, 0) << text;
    EXPECT_EQ(log[environment], "CreateCoreWebView2EnvironmentWithOptions " + (ui.folder / "webview").string()) << text;
    long controller = find_line(log, "CreateCoreWebView2Controller");
    EXPECT_GT(controller, environment) << text;
    for (const char* setting : {"put_IsStatusBarEnabled 0", "put_AreDevToolsEnabled 0", "put_IsWebMessageEnabled 1",
                                "put_IsNonClientRegionSupportEnabled 1", "put_DefaultBackgroundColor 255 255 255 255"}) {
        long at = find_line(log, setting);
        EXPECT_GT(at, controller) << setting << "\n" << text;
    }
    EXPECT_GT(find_line(log, std::string("put_UserAgent ") + kAgent), controller) << text;

    // The window's scripts in their order, then the framework's own; a top-frame script does nothing in a frame,
    // and a host-world script reaches the page only through its wrapper.
    std::vector<std::string> scripts;
    for (const auto& line : log)
        if (line.starts_with("AddScriptToExecuteOnDocumentCreated ")) scripts.push_back(line.substr(36));
    ASSERT_EQ(scripts.size(), 6u) << text;
    EXPECT_TRUE(scripts[0].starts_with("/*font*/")) << scripts[0];
    EXPECT_TRUE(scripts[1].starts_with("/*toolbar*/")) << scripts[1];
    // The log shows a script's first 40 characters: enough to see each one's wrapper.
    EXPECT_NE(scripts[2].find("if (window.self !== wind"), std::string::npos) << scripts[2];
    EXPECT_EQ(scripts[3].find("/*press*/"), std::string::npos) << scripts[3];
    EXPECT_NE(scripts[3].find("'use strict';"), std::string::npos) << scripts[3];

    // The first page loads only after every script is in, from memory under the own origin.
    long navigate = find_line(log, "Navigate https://app.localhost/index.html");
    EXPECT_GT(navigate, find_line(log, "AddScriptToExecuteOnDocumentCreated /*toolbar*/")) << text;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].starts_with("AddScriptToExecuteOnDocumentCreated ")) {
            EXPECT_LT(static_cast<long>(i), navigate) << text;
        }
    }
    long served = find_line(log, "Served https://app.localhost/index.html 200 text/html");
    EXPECT_GT(served, navigate) << text;
    EXPECT_GT(find_line(log, "Loaded https://app.localhost/index.html"), served) << text;
    EXPECT_EQ(ui.loads, (std::vector<Load>{{"https://app.localhost/index.html", fw::PageLoadKind::started},
                                           {"https://app.localhost/index.html", fw::PageLoadKind::finished}}));
    EXPECT_EQ(ui.window->url(), "https://app.localhost/index.html");
}

TEST(Wv2WebView, FollowsTheClientAreaAndServesOnlyKnownAssets) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    HWND native = fw::win32::native_handle(*ui.window);
    standin_log_clear();
    ::SetWindowPos(native, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ui.pump();
    RECT area{};
    ::GetClientRect(native, &area);
    auto log = standin_log();
    EXPECT_GE(find_line(log, "put_Bounds 0 0 " + std::to_string(area.right) + " " + std::to_string(area.bottom)), 0)
        << joined(log);

    standin_log_clear();
    ASSERT_TRUE(ui.window->navigate("missing.png"));
    ui.pump();
    log = standin_log();
    EXPECT_GE(find_line(log, "Served https://app.localhost/missing.png 404"), 0) << joined(log);
}

TEST(Wv2WebView, ACancelledNavigationNeverLoadsAndFramesNeverReachTheWindowsHandler) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    standin_log_clear();
    ui.loads.clear();
    ui.navigations.clear();

    standin_page_navigate(L"https://www.nimbo.com/blocked", 1);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "NavigationCancelled https://www.nimbo.com/blocked"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Loaded https://www.nimbo.com/blocked"), 0) << joined(log);
    EXPECT_TRUE(ui.loads.empty());
    EXPECT_EQ(ui.window->url(), "https://app.localhost/index.html");

    // A frame navigating itself to the window-action path is the frame's business only.
    standin_frame_navigate(L"https://www.nimbo.com/__nimbo_win_chrome__/close", 1);
    ui.pump();
    EXPECT_EQ(ui.navigations, std::vector<std::string>{"https://www.nimbo.com/blocked"});

    standin_page_navigate(L"https://www.nimbo.com/reminders", 1);
    ui.pump();
    EXPECT_EQ(ui.loads, (std::vector<Load>{{"https://www.nimbo.com/reminders", fw::PageLoadKind::started},
                                           {"https://www.nimbo.com/reminders", fw::PageLoadKind::finished}}));
    EXPECT_EQ(ui.window->url(), "https://www.nimbo.com/reminders");
}

TEST(Wv2WebView, AHandlerThatFailsCancelsTheNavigationAndStillKeepsNewWindowsOut) {
    Harness ui;
    auto options = ui.options();
    options.handlers.on_navigation = [](const std::string& url) -> bool {
        if (url.find("app.localhost") != std::string::npos) return true;
        throw std::runtime_error("handler failed");
    };
    options.handlers.on_new_window = [](const std::string&) { throw std::runtime_error("handler failed"); };
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    standin_log_clear();
    standin_page_navigate(L"https://www.nimbo.com/reminders", 1);
    standin_new_window_request(L"https://www.nimbo.com/popup", 1);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "NavigationCancelled https://www.nimbo.com/reminders"), 0) << joined(log);
    EXPECT_LT(find_line(log, "would open a window"), 0) << joined(log);
}

TEST(Wv2WebView, NewWindowRequestsOpenNoWindowAndReachTheHandler) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    standin_log_clear();
    standin_new_window_request(L"https://signin.nimboid.com/authorize?client=1", 1);
    standin_new_window_request(L"https://elsewhere.example/page", 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_LT(find_line(log, "would open a window"), 0) << joined(log);
    EXPECT_LT(find_line(log, "NewWindow set"), 0) << joined(log);
    EXPECT_EQ(ui.new_windows, (std::vector<std::string>{"https://signin.nimboid.com/authorize?client=1",
                                                        "https://elsewhere.example/page"}));
}

TEST(Wv2WebView, DownloadsLandWhereTheRulesChoseAndTheirEndIsReported) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    fs::create_directories(ui.download_to.parent_path());
    const std::string bytes = "%PDF-1.4 bytes of the file";
    standin_log_clear();
    standin_download(L"https://www.nimbo.com/export?id=7", L"suggested.pdf", bytes.data(), bytes.size(), 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_LT(find_line(log, "would show the download UI"), 0) << joined(log);
    ASSERT_EQ(ui.downloads.size(), 1u) << joined(log);
    EXPECT_TRUE(ui.downloads[0].success);
    EXPECT_EQ(ui.downloads[0].url, "https://www.nimbo.com/export?id=7");
    EXPECT_EQ(ui.downloads[0].path, ui.download_to);
    std::ifstream in(ui.download_to, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    // An interrupted download is reported as failed, with no file to show.
    ui.download_to = ui.folder / "chosen" / "second.pdf";
    standin_download(L"https://www.nimbo.com/export?id=8", L"second.pdf", bytes.data(), bytes.size(), 1);
    ui.pump();
    ASSERT_EQ(ui.downloads.size(), 2u) << joined(standin_log());
    EXPECT_FALSE(ui.downloads[1].success);
    EXPECT_FALSE(ui.downloads[1].path);
}

fw::Cookie cookie(std::string name, std::string value, std::string domain) {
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

TEST(Wv2WebView, CookiesRoundTripThroughTheEngine) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    auto session = cookie("X-NIMBO-WEB-SESSION-TOKEN", "s1", ".nimbo.com");
    auto theme = cookie("theme", "dark", "www.nimbo.com");
    theme.expires.reset();  // a session cookie
    theme.http_only = false;
    auto added = ui.off_ui([&] { return ui.window->add_cookies({session, theme, cookie("", "x", "nimbo.com")}); });
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->applied, 2);
    EXPECT_TRUE(added->failures.empty());
    EXPECT_EQ(jar(), (std::vector<std::string>{".nimbo.com / X-NIMBO-WEB-SESSION-TOKEN=s1 expires=1893456000 httponly secure",
                                               "www.nimbo.com / theme=dark expires=session secure"}));

    auto read = ui.off_ui([&] { return ui.window->cookies(); });
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(read->size(), 2u);
    const auto& back = (*read)[0].name == session.name ? (*read)[0] : (*read)[1];
    EXPECT_EQ(back.value, "s1");
    EXPECT_EQ(back.domain, ".nimbo.com");
    EXPECT_EQ(back.path, "/");
    EXPECT_EQ(back.expires, 1893456000);
    EXPECT_EQ(back.http_only, true);
    EXPECT_EQ(back.secure, true);
    EXPECT_EQ(back.same_site, fw::SameSite::lax);

    auto deleted = ui.off_ui([&] { return ui.window->delete_cookie(theme); });
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(standin_cookie_count(), 1u);
    auto cleared = ui.off_ui([&] { return ui.window->clear_browsing_data(); });
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(standin_cookie_count(), 0u);
}

TEST(Wv2WebView, CookieFailuresCarryTheirStepsLabel) {
    struct Case {
        const char* injected;
        bool completion;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"CreateCookie", false, "CreateCookie sid: 0x80004005"},
        {"AddOrUpdateCookie", false, "AddOrUpdateCookie sid: 0x80004005"},
    };
    for (const auto& c : cases) {
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(ui.open());
        standin_fail_call(c.injected, E_FAIL);
        auto added = ui.off_ui([&] { return ui.window->add_cookies({cookie("sid", "1", "nimbo.com")}); });
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(added->applied, 0) << c.injected;
        ASSERT_EQ(added->failures.size(), 1u) << c.injected;
        EXPECT_TRUE(added->failures[0].starts_with(c.expected_start)) << added->failures[0];
        EXPECT_EQ(standin_cookie_count(), 0u);
    }
    for (bool completion : {false, true}) {
        Harness ui;
        ASSERT_NO_FATAL_FAILURE(ui.open());
        if (completion)
            standin_fail_completion("GetCookies", E_ACCESSDENIED);
        else
            standin_fail_call("GetCookies", E_ACCESSDENIED);
        auto read = ui.off_ui([&] { return ui.window->cookies(); });
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().starts_with("GetCookies: 0x80070005")) << read.error();
    }
}

TEST(Wv2WebView, OnlyTheOwnContentMayUseTheBridgeAndPagesCannotPoseAsTheHost) {
    struct Case {
        const wchar_t* source;
        const wchar_t* json;
        bool opened;
    };
    const std::vector<Case> cases = {
        {L"https://app.localhost/index.html", LR"("{\"op\":\"opener:open-url\",\"url\":\"https://www.nimbo.com/help\"}")",
         true},
        // The service's pages, another site, and a look-alike host may not.
        {L"https://www.nimbo.com/reminders", LR"("{\"op\":\"opener:open-url\",\"url\":\"https://www.nimbo.com/help\"}")",
         false},
        {L"https://app.localhost.evil.example/", LR"("{\"op\":\"opener:open-url\",\"url\":\"https://a.example/\"}")",
         false},
        // Outside the opener's scope, not a string, not a known shape.
        {L"https://app.localhost/index.html", LR"("{\"op\":\"opener:open-url\",\"url\":\"file:///C:/x.exe\"}")", false},
        {L"https://app.localhost/index.html", LR"({"op":"opener:open-url","url":"https://a.example/"})", false},
        {L"https://app.localhost/index.html", LR"("{\"op\":\"shell:run\",\"url\":\"https://a.example/\"}")", false},
    };
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    for (const auto& c : cases) {
        ui.opener->opened.clear();
        standin_web_message(c.source, c.json);
        ui.pump();
        EXPECT_EQ(ui.opener->opened.size(), c.opened ? 1u : 0u) << fw::win32::narrow(c.json);
    }
    // A page can post what a host-world script would, but not with the host's mark: it is an ordinary message.
    standin_web_message(L"https://www.nimbo.com/reminders", LR"("chrome-press:close")");
    standin_web_message(L"https://www.nimbo.com/reminders", L"\"nimbo-host:\\nchrome-press:close\"");
    ui.pump();
    EXPECT_TRUE(ui.host_messages.empty());
}

TEST(Wv2WebView, AnEngineThatCannotStartIsReportedOnceWithItsStep) {
    struct Case {
        const char* name;
        void (*inject)();
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"no runtime", [] { standin_set_runtime_installed(0); },
         "CreateCoreWebView2EnvironmentWithOptions: 0x80070002"},
        {"environment fails later",
         [] { standin_fail_completion("CreateCoreWebView2EnvironmentWithOptions", E_ACCESSDENIED); },
         "CreateCoreWebView2EnvironmentWithOptions: 0x80070005"},
        {"controller refused", [] { standin_fail_call("CreateCoreWebView2Controller", E_OUTOFMEMORY); },
         "CreateCoreWebView2Controller: 0x8007000E"},
        {"controller fails later", [] { standin_fail_completion("CreateCoreWebView2Controller", E_FAIL); },
         "CreateCoreWebView2Controller: 0x80004005"},
        {"script refused", [] { standin_fail_call("AddScriptToExecuteOnDocumentCreated", E_FAIL); },
         "AddScriptToExecuteOnDocumentCreated: 0x80004005"},
    };
    for (const auto& c : cases) {
        Harness ui;
        c.inject();
        ASSERT_NO_FATAL_FAILURE(ui.open());
        ASSERT_EQ(ui.failures.size(), 1u) << c.name;
        EXPECT_TRUE(ui.failures[0].starts_with(c.expected_start)) << c.name << ": " << ui.failures[0];
        // Nothing waits forever on an engine that will not come: a cookie call is answered at once.
        auto read = ui.off_ui([&] { return ui.window->cookies(5s); });
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), "the web view did not start") << c.name;
        EXPECT_LT(find_line(standin_log(), "Navigate "), 0) << c.name;
    }
}

TEST(Wv2WebView, EveryRegistrationAndReferenceIsGoneWhenTheWindowIs) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    fs::create_directories(ui.download_to.parent_path());
    // A session that touches every part: cookies, a download, a message, navigations, a script.
    auto added = ui.off_ui([&] { return ui.window->add_cookies({cookie("sid", "1", "nimbo.com")}); });
    ASSERT_TRUE(added);
    ASSERT_TRUE(ui.off_ui([&] { return ui.window->cookies(); }));
    const std::string bytes = "data";
    standin_download(L"https://www.nimbo.com/f", L"f.bin", bytes.data(), bytes.size(), 0);
    standin_web_message(L"https://app.localhost/index.html", LR"("{\"op\":\"opener:open-url\",\"url\":\"https://a.example/\"}")");
    standin_page_navigate(L"https://www.nimbo.com/reminders", 1);
    standin_new_window_request(L"https://www.nimbo.com/popup", 1);
    ASSERT_TRUE(ui.window->eval("1 + 1"));
    ui.pump();
    EXPECT_GT(standin_live_objects(), ui.live_before);

    standin_log_clear();
    ASSERT_TRUE(ui.window->destroy());
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "Close 0 handlers registered"), 0) << joined(log);
    ui.window.reset();
    ui.pump();
    EXPECT_EQ(standin_live_objects(), ui.live_before);
}

TEST(Wv2WebView, AWindowClosedWhileTheEngineStartsLeavesNothingBehind) {
    Harness ui;
    auto made = fw::win32::create_native_window(ui.options(), *ui.loop, [](fw::Window&, const fw::WindowEvent&) {},
                                                ui.context());
    ASSERT_TRUE(made);
    // Destroyed before the environment's answer arrives.
    ASSERT_TRUE((*made)->destroy());
    made->reset();
    ui.pump();
    EXPECT_TRUE(ui.failures.empty());
    EXPECT_EQ(standin_live_objects(), ui.live_before);
    EXPECT_LT(find_line(standin_log(), "Navigate "), 0);
}

}  // namespace
