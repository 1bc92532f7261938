// The Windows web view against the stand-in runtime: its start, its pages, the bridge, a start that fails, and
// the end of a window.
#include "framework/web/page_bridge.h"
#include "framework/win32/system/win32_text.h"
#include "tests/windows/webview_harness.h"

namespace {

using namespace wv2_test;

TEST(Wv2WebView, StartsInOrderWithItsSettingsAndScriptsThenLoadsTheOwnContent) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    auto log = standin_log();
    const std::string text = joined(log);
    ASSERT_TRUE(ui.failures.empty()) << ui.failures.front();

    // The profile is the folder the shells chose, as an absolute path.
    long environment = find_line(log, "CreateCoreWebView2EnvironmentWithOptions ");
    ASSERT_GE(environment, 0) << text;
    EXPECT_TRUE(log[environment].starts_with("CreateCoreWebView2EnvironmentWithOptions " +
                                             (ui.folder / "webview").string() + " arguments="))
        << text;
    long controller = find_line(log, "CreateCoreWebView2Controller");
    EXPECT_GT(controller, environment) << text;
    for (const char* setting :
         {"put_IsStatusBarEnabled 0", "put_AreDevToolsEnabled 0", "put_IsWebMessageEnabled 1",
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

// The loading page is painted before the window moves on: a navigation asked for while it loads waits for it.
TEST(Wv2WebView, ANavigationAskedForDuringTheFirstLoadWaitsForIt) {
    Harness ui;
    auto options = ui.options();
    bool asked_before_finish = false;
    options.handlers.on_page_load = [&](fw::Window& window, const std::string& url, fw::PageLoadKind kind) {
        ui.loads.push_back({url, kind});
        // The handler also hears about the page loaded afterwards. Without this return, the finish
        // of that page would find its own Navigate line in the log and set the flag wrongly.
        if (!url.ends_with("/index.html")) return;
        if (kind == fw::PageLoadKind::started) {
            (void)window.navigate("https://www.nimbo.com/one");
            (void)window.navigate("https://www.nimbo.com/reminders");
        } else {
            // The log is read at the moment the first page finishes. A position of 0 or more means
            // that one of the two requests had already gone to the engine by then.
            asked_before_finish = find_line(standin_log(), "Navigate https://www.nimbo.com/") >= 0;
        }
    };
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    auto log = standin_log();
    EXPECT_FALSE(asked_before_finish) << joined(log);
    EXPECT_GE(find_line(log, "Navigate https://www.nimbo.com/reminders"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Navigate https://www.nimbo.com/one"), 0) << "the latest one wins\n" << joined(log);
    EXPECT_EQ(ui.window->url(), "https://www.nimbo.com/reminders");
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
    // A frameless window keeps its resize grips' band along the edges (webview_comforts_test.cpp).
    const int band = ::MulDiv(5, static_cast<int>(::GetDpiForWindow(native)), 96);
    EXPECT_GE(find_line(log, "put_Bounds " + std::to_string(band) + " " + std::to_string(band) + " " +
                                 std::to_string(area.right - band) + " " + std::to_string(area.bottom - band)),
              0)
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
    // The first page has left entries in the log and in both lists. They are cleared because the
    // checks below compare the lists as a whole.
    standin_log_clear();
    ui.loads.clear();
    ui.navigations.clear();

    standin_page_navigate(L"https://www.nimbo.com/blocked", 1);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "NavigationCancelled https://www.nimbo.com/blocked"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Loaded https://www.nimbo.com/blocked"), 0) << joined(log);
    // The cancelled page must not even report that it started, and the window's address stays that
    // of the page before it.
    EXPECT_TRUE(ui.loads.empty());
    EXPECT_EQ(ui.window->url(), "https://app.localhost/index.html");

    // A frame navigating itself to the window-action path is the frame's business only.
    standin_frame_navigate(L"https://www.nimbo.com/__nimbo_win_chrome__/close", 1);
    ui.pump();
    // The blocked address is in the list because the handler is asked before the cancel. The
    // frame's address would be a second entry if frames were passed on as well.
    EXPECT_EQ(ui.navigations, std::vector<std::string>{"https://www.nimbo.com/blocked"});

    // The same page now goes to an address that is allowed, which shows that the earlier cancel
    // does not hold up later navigations.
    standin_page_navigate(L"https://www.nimbo.com/reminders", 1);
    ui.pump();
    EXPECT_EQ(ui.loads, (std::vector<Load>{{"https://www.nimbo.com/reminders", fw::PageLoadKind::started},
                                           {"https://www.nimbo.com/reminders", fw::PageLoadKind::finished}}));
    EXPECT_EQ(ui.window->url(), "https://www.nimbo.com/reminders");
}

// A web page cannot take the window to the own pages (the loading page would stay for good): neither by its
// location nor by going back to the loading page, the first entry of the history. The program and the own pages
// still go there.
TEST(Wv2WebView, OnlyTheProgramAndTheOwnPagesGoToTheOwnContent) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    standin_page_navigate(L"https://app.localhost/index.html", 1);
    ui.pump();
    EXPECT_EQ(ui.window->url(), "https://app.localhost/index.html") << "from an own page";

    ASSERT_TRUE(ui.window->navigate("https://www.nimbo.com/reminders"));
    ui.pump();
    ASSERT_EQ(ui.window->url(), "https://www.nimbo.com/reminders");
    standin_log_clear();
    ui.navigations.clear();
    standin_page_navigate(L"https://app.localhost/index.html", 1);
    standin_page_navigate(L"https://app.localhost/index.html#https://www.nimbo.com/", 0);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "NavigationCancelled https://app.localhost/index.html"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Served https://app.localhost/"), 0) << joined(log);
    EXPECT_TRUE(ui.navigations.empty()) << "refused before the shell's handler";
    EXPECT_EQ(ui.window->url(), "https://www.nimbo.com/reminders");

    ASSERT_TRUE(ui.window->navigate("index.html"));
    ui.pump();
    EXPECT_EQ(ui.window->url(), "https://app.localhost/index.html") << "the program's own navigation";
}

TEST(Wv2WebView, AHandlerThatFailsCancelsTheNavigationAndStillKeepsNewWindowsOut) {
    Harness ui;
    auto options = ui.options();
    options.handlers.on_navigation = [](const std::string& url) -> bool {
        // The own content is let through so that the window can finish opening. For other
        // addresses the handler throws, and the backend has to treat that as a refusal, since a
        // C++ exception must not travel out through a COM callback.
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
    // The new-window handler throws too, so the request must be marked as handled whether or not
    // the handler returns. Otherwise the engine would fall back to opening a window itself.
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
    // The two requests differ in their last argument, and both have to arrive, with the full
    // address and in the order they were made.
    EXPECT_EQ(ui.new_windows, (std::vector<std::string>{"https://signin.nimboid.com/authorize?client=1",
                                                        "https://elsewhere.example/page"}));
}

TEST(Wv2WebView, OnlyTheOwnContentMayUseTheBridgeAndPagesCannotPoseAsTheHost) {
    // source is the address the message is said to come from, json is the message in its JSON
    // form, and opened tells whether the opener should be reached.
    struct Case {
        const wchar_t* source;
        const wchar_t* json;
        bool opened;
    };
    // A page that posts a string arrives as a JSON string, so most payloads are encoded twice: the
    // outer quotes and backslashes come off first, and what is left is the object with op and url.
    // The case without the outer quotes is a plain object and is refused. The look-alike address
    // begins with the own origin's text, so comparing only the start of the address would let it
    // in.
    const std::vector<Case> cases = {
        {L"https://app.localhost/index.html",
         LR"("{\"op\":\"opener:open-url\",\"url\":\"https://www.nimbo.com/help\"}")", true},
        // The service's pages, another site, and a look-alike host may not.
        {L"https://www.nimbo.com/reminders",
         LR"("{\"op\":\"opener:open-url\",\"url\":\"https://www.nimbo.com/help\"}")", false},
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
        // The list is emptied for each case, so a count of 1 or 0 belongs to that case alone.
        ui.opener->opened.clear();
        standin_web_message(c.source, c.json);
        ui.pump();
        EXPECT_EQ(ui.opener->opened.size(), c.opened ? 1u : 0u) << fw::win32::narrow(c.json);
    }
    // A page can post what a host-world script would, but not with the host's mark: it is an ordinary message.
    standin_web_message(L"https://www.nimbo.com/reminders", LR"("chrome-press:close")");
    // After JSON decoding, the text is the mark, a line break and the same press message as above.
    // A page can write those characters itself, so the text alone must not make it a host message.
    standin_web_message(L"https://www.nimbo.com/reminders", L"\"nimbo-host:\\nchrome-press:close\"");
    ui.pump();
    EXPECT_TRUE(ui.host_messages.empty());
}

// The script as the engine got it, whole.
std::wstring document_script(std::size_t index) {
    std::wstring text(standin_document_script(index, nullptr, 0), L'\0');
    if (text.empty()) return text;
    standin_document_script(index, text.data(), text.size());
    text.pop_back();  // the NUL
    return text;
}

// A host-world script posts on the program's own channel, `window.__nimboHost`, never an engine's object: its
// wrapper sends the message with this run's secret in front, and the host hears it only with that secret and
// within the host world's limit, as under the other engine.
TEST(Wv2WebView, HostWorldScriptsPostOnTheNeutralChannelWithTheRunsSecret) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    std::wstring press;
    for (std::size_t i = 0; !document_script(i).empty(); ++i)
        if (document_script(i).find(L"/*press*/") != std::wstring::npos) press = document_script(i);
    ASSERT_FALSE(press.empty());
    EXPECT_NE(press.find(L"key === \"__nimboHost\""), std::wstring::npos) << fw::win32::narrow(press);
    EXPECT_EQ(press.find(L"webkit"), std::wstring::npos) << fw::win32::narrow(press);

    // The prefix the wrapper puts in front, as a JSON string literal in the script: "nimbo-host:<secret>\n".
    const std::wstring opening = L"var prefix = \"nimbo-host:";
    auto at = press.find(opening);
    ASSERT_NE(at, std::wstring::npos) << fw::win32::narrow(press);
    at += opening.size();
    auto end = press.find(L"\\n\"", at);
    ASSERT_NE(end, std::wstring::npos);
    const std::wstring secret = press.substr(at, end - at);
    ASSERT_EQ(secret.size(), 32u);
    auto posted = [&](const std::wstring& message) { return L"\"nimbo-host:" + secret + L"\\n" + message + L"\""; };

    const std::wstring longest(fw::web::max_host_world_message_bytes, L'x');
    standin_web_message(L"https://www.nimbo.com/reminders", posted(L"chrome-press:close").c_str());
    standin_web_message(L"https://www.nimbo.com/reminders", posted(longest + L"x").c_str());
    standin_web_message(L"https://app.localhost/index.html", posted(longest).c_str());
    // Another secret is a page's message, and so is one the secret only appears in.
    standin_web_message(L"https://www.nimbo.com/reminders",
                        (L"\"nimbo-host:" + std::wstring(32, L'0') + L"\\nchrome-press:close\"").c_str());
    standin_web_message(L"https://www.nimbo.com/reminders", (L"\" " + posted(L"x").substr(1)).c_str());
    ui.pump();
    EXPECT_EQ(ui.host_messages, (std::vector<std::string>{"chrome-press:close", std::string(longest.size(), 'x')}));
    EXPECT_TRUE(ui.opener->opened.empty());
}

// A window's address with a scheme of its own is loaded as it is: "about:blank" is the engine's blank page, not a
// path of the own content.
TEST(Wv2WebView, AWindowsAddressWithASchemeIsNotAnOwnPath) {
    Harness ui;
    auto options = ui.options();
    options.url = "about:blank";
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    auto log = standin_log();
    EXPECT_GE(find_line(log, "Navigate about:blank"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Navigate https://app.localhost/about:blank"), 0) << joined(log);
}

// Some cases fail in the call itself and others only in the later completion, and both kinds have
// to end in the same single report.
TEST(Wv2WebView, AnEngineThatCannotStartIsReportedOnceWithItsStep) {
    struct Case {
        const char* name;
        void (*inject)();
        // The start of the report is the step's name and the HRESULT in hexadecimal. A missing
        // runtime is Win32 error 2 wrapped as an HRESULT, which gives 0x80070002.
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
        // The failure is set after the harness is made and before the window opens, so the very
        // first start meets it.
        c.inject();
        // Opening the window still succeeds: the engine's failure is reported through ui.failures
        // and not as a failed window.
        ASSERT_NO_FATAL_FAILURE(ui.open());
        ASSERT_EQ(ui.failures.size(), 1u) << c.name;
        EXPECT_TRUE(ui.failures[0].starts_with(c.expected_start)) << c.name << ": " << ui.failures[0];
        // Nothing waits forever on an engine that will not come: a cookie call is answered at once.
        auto read = ui.off_ui([&] { return ui.window->cookies(5s); });
        ASSERT_FALSE(read) << c.name;
        // The text matters as much as the error: a call that had merely run out its five seconds
        // would not give this reason.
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
    // The bytes are handed over as a bare pointer and a length, so they are kept in a local that
    // outlives the pump below.
    const std::string bytes = "data";
    standin_download(L"https://www.nimbo.com/f", L"f.bin", bytes.data(), bytes.size(), 0);
    standin_web_message(L"https://app.localhost/index.html",
                        LR"("{\"op\":\"opener:open-url\",\"url\":\"https://a.example/\"}")");
    standin_page_navigate(L"https://www.nimbo.com/reminders", 1);
    standin_new_window_request(L"https://www.nimbo.com/popup", 1);
    ASSERT_TRUE(ui.window->eval("1 + 1"));
    ui.pump();
    // This guards the last check. If the session had created no objects, finding the old count
    // again at the end would prove nothing.
    EXPECT_GT(standin_live_objects(), ui.live_before);

    standin_log_clear();
    ASSERT_TRUE(ui.window->destroy());
    ui.pump();
    auto log = standin_log();
    // The Close line carries the number of event handlers still registered at that moment, so each
    // one has to be removed before the controller is closed.
    EXPECT_GE(find_line(log, "Close 0 handlers registered"), 0) << joined(log);
    ui.window.reset();
    ui.pump();
    // The count is compared only after the window object itself is gone, since it may hold
    // references until then. Equality is asked for because a higher count is a reference left
    // behind.
    EXPECT_EQ(standin_live_objects(), ui.live_before);
}

TEST(Wv2WebView, AWindowClosedWhileTheEngineStartsLeavesNothingBehind) {
    Harness ui;
    // The window is made directly instead of through ui.open(), so that the test decides when the
    // message loop runs: there is no pump between creating and destroying it.
    auto made = fw::win32::create_native_window(
        ui.options(), *ui.loop, [](fw::Window&, const fw::WindowEvent&) {}, ui.context());
    ASSERT_TRUE(made);
    // Destroyed before the environment's answer arrives.
    ASSERT_TRUE((*made)->destroy());
    // The window object goes away as well before the pump, so an answer still on its way finds no
    // window. A completion that kept a plain pointer to it would use freed memory here.
    made->reset();
    ui.pump();
    // A start given up because its window closed is not an engine failure and must not be reported
    // as one.
    EXPECT_TRUE(ui.failures.empty());
    EXPECT_EQ(standin_live_objects(), ui.live_before);
    EXPECT_LT(find_line(standin_log(), "Navigate "), 0);
}

}  // namespace
