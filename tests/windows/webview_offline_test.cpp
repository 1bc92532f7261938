// The offline page on Windows, against the stand-in runtime and a loopback server of the test's own: which failed
// navigations mean offline, the offline page in place of the engine's, its retries at growing intervals and at
// once on a change of the network, and the way back to the page once its server answers.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <WebView2.h>

#include <algorithm>

#include "framework/win32/webview/wv2_offline.h"
#include "tests/windows/webview_test_timers.h"

namespace {

using namespace wv2_test;

// ---- The offline page ------------------------------------------------------------------------------------------

// A loopback port that nothing listens on until `listen()`: the service, away and back.
class Service {
public:
    Service() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        ::closesocket(probe);
    }
    ~Service() {
        if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
        ::WSACleanup();
    }
    void listen() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reminders?list=today"; }

private:
    unsigned short port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
};

struct OfflineWindow {
    Harness ui;
    Timers timers;
    std::string offline;  // the offline page's address for the service's URL

    explicit OfflineWindow(const Service& service) {
        ui.timers = timers.starter();
        offline = fw::wv2::offline_address("https://app.localhost/offline.html", service.url());
    }
    // Shown, so that no memory timer of a hidden window runs beside the retries.
    void open(bool with_offline_page = true) {
        auto options = ui.options();
        options.visible = true;
        if (with_offline_page) options.offline_page = "offline.html";
        ASSERT_NO_FATAL_FAILURE(ui.open(options));
    }
};

TEST(Wv2Offline, OnlyAFailureForWantOfANetworkMeansOffline) {
    const int offline[] = {
        COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,    COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
        COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,    COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
        COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,          COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
        COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED};
    for (int status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
         status <= COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED; ++status) {
        bool expected = std::find(std::begin(offline), std::end(offline), status) != std::end(offline);
        EXPECT_EQ(fw::wv2::means_no_network(status), expected) << status;
    }
    // The failed URL reads back whole from the fragment, whatever it holds.
    EXPECT_EQ(fw::wv2::offline_address("https://app.localhost/offline.html", "https://a.b/c d?x=1&y=#z"),
              "https://app.localhost/offline.html#https%3A%2F%2Fa.b%2Fc%20d%3Fx%3D1%26y%3D%23z");
}

TEST(Wv2Offline, ShowsTheOfflinePageAndComesBackWhenTheServerAnswersAgain) {
    Service service;
    OfflineWindow window(service);
    ASSERT_NO_FATAL_FAILURE(window.open());
    auto& ui = window.ui;
    standin_cookie_set(L"session", L"signed-in", L"127.0.0.1", L"/", -1, 1, 0);

    standin_fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ui.window->navigate(service.url()));
    ui.pump();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "[webview2] the page cannot be reached (status 12): showing the offline page\n");
    EXPECT_EQ(count_lines("Loaded " + window.offline), 1) << joined(standin_log());
    EXPECT_EQ(ui.window->url(), window.offline);
    EXPECT_EQ(window.timers.pending(), std::vector<milliseconds>{2s});

    // Nothing answers: the next try waits twice as long, and the offline page stays (no page load meanwhile).
    standin_log_clear();
    window.timers.fire();
    ASSERT_TRUE(pump_until(ui, [&] { return !window.timers.pending().empty(); }));
    EXPECT_EQ(window.timers.pending(), std::vector<milliseconds>{4s});
    window.timers.fire();
    ASSERT_TRUE(pump_until(ui, [&] { return !window.timers.pending().empty(); }));
    EXPECT_EQ(window.timers.pending(), std::vector<milliseconds>{8s});
    EXPECT_EQ(find_line(standin_log(), "Navigate "), -1) << joined(standin_log());

    // The server is back: the next try loads the page that failed, with the cookies the engine kept.
    ASSERT_NO_FATAL_FAILURE(service.listen());
    window.timers.fire();
    ASSERT_TRUE(pump_until(ui, [&] { return count_lines("Loaded " + service.url()) == 1; })) << joined(standin_log());
    EXPECT_EQ(ui.window->url(), service.url());
    EXPECT_EQ(jar(), std::vector<std::string>{"127.0.0.1 / session=signed-in expires=session httponly"});
    EXPECT_TRUE(window.timers.pending().empty());  // back: no more tries
}

TEST(Wv2Offline, AChangeOfTheNetworkTriesAtOnceAndStartsTheSeriesAnew) {
    Service service;
    OfflineWindow window(service);
    ASSERT_NO_FATAL_FAILURE(window.open());
    auto& ui = window.ui;
    standin_fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
    ASSERT_TRUE(ui.window->navigate(service.url()));
    ui.pump();
    window.timers.fire();
    ASSERT_TRUE(pump_until(ui, [&] { return !window.timers.pending().empty(); }));
    ASSERT_EQ(window.timers.pending(), std::vector<milliseconds>{4s});

    // The network changes but the server is still away: the series starts again at 2 s.
    fw::win32::network_changed(*ui.window);
    ASSERT_TRUE(pump_until(ui, [&] { return window.timers.pending() == std::vector<milliseconds>{2s}; }));

    // The network changes and the server answers: the page comes back with no timer fired.
    ASSERT_NO_FATAL_FAILURE(service.listen());
    fw::win32::network_changed(*ui.window);
    ASSERT_TRUE(pump_until(ui, [&] { return count_lines("Loaded " + service.url()) == 1; })) << joined(standin_log());
    EXPECT_TRUE(window.timers.pending().empty());

    // Offline again later: the series is a new one.
    standin_fail_next_navigation(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
    standin_page_navigate(L"http://127.0.0.1:9/elsewhere", 1);
    ui.pump();
    EXPECT_EQ(window.timers.pending(), std::vector<milliseconds>{2s});
}

TEST(Wv2Offline, OtherFailuresAndWindowsWithoutAnOfflinePageKeepTheEnginesPage) {
    Service service;
    struct Case {
        const char* what;
        int status;
        bool with_offline_page;
    };
    const Case cases[] = {
        {"a certificate error", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, true},
        {"an answer the engine could not read", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, true},
        {"a sign-in the server asks for", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
         true},
        {"no offline page", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineWindow window(service);
        ASSERT_NO_FATAL_FAILURE(window.open(c.with_offline_page));
        standin_fail_next_navigation(c.status);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(window.ui.window->navigate(service.url()));
        window.ui.pump();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[webview2] page load failed (status " + std::to_string(c.status) + ")\n");
        EXPECT_EQ(find_line(standin_log(), "Navigate https://app.localhost/offline.html"), -1) << joined(standin_log());
        EXPECT_TRUE(window.timers.pending().empty());
    }
}

}  // namespace
