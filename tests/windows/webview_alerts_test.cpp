// The service's alerts in the Windows web view, against the stand-in runtime: which page may notify, answered
// without a prompt, each page notification as one desktop alert with its click, its end and its withdrawal, and
// the browser arguments that keep a hidden page's timers on time.
#include "webview_harness.h"

namespace {

using namespace wv2_test;

constexpr int kNotifications = 4;  // COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS
constexpr int kCamera = 2;
constexpr int kGeolocation = 3;
constexpr int kClipboardRead = 6;

fw::WindowOptions alerting(Harness& ui) {
    auto options = ui.options();
    options.notification_origins = {"https://www.nimbo.com", "https://www.nimbo.com.cn"};
    return options;
}

// Every request gets an answer of the program's, so the engine never prompts: the two origins get notifications,
// nothing else does. The answers are not saved in the profile (a refusal is not remembered against a later list);
// the two origins are granted in the profile at every start instead, so their pages read "granted" at once.
TEST(Wv2Alerts, NotificationsAreGrantedToTheServicesTwoOriginsExactlyAndEverythingElseIsRefused) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(alerting(ui)));
    struct Case {
        const wchar_t* uri;
        int kind;
        const char* answer;
    };
    const Case cases[] = {
        {L"https://www.nimbo.com/app/#inbox", kNotifications, "allow"},
        {L"https://WWW.Nimbo.com.cn:443/", kNotifications, "allow"},
        // Look-alikes and other ports or schemes are other origins.
        {L"https://www.nimbo.com.evil.example/", kNotifications, "deny"},
        {L"https://evil-www.nimbo.com/", kNotifications, "deny"},
        {L"https://nimbo.com/", kNotifications, "deny"},
        {L"https://www.nimbo.com:8443/", kNotifications, "deny"},
        {L"http://www.nimbo.com/", kNotifications, "deny"},
        {L"https://www.nimbo.com@evil.example/", kNotifications, "deny"},
        // A frame of another site inside a service page asks with its own address.
        {L"https://ads.example/frame.html", kNotifications, "deny"},
        {L"", kNotifications, "deny"},
        // Other kinds, even for the service: refused as the Linux engine refuses what is not granted.
        {L"https://www.nimbo.com/", kCamera, "deny"},
        {L"https://www.nimbo.com/", kGeolocation, "deny"},
        {L"https://www.nimbo.com/", kClipboardRead, "deny"},
    };
    // Granted up front, so that the service's pages read "granted" and never ask.
    auto granted = standin_log();
    EXPECT_GE(find_line(granted, "SetPermissionState 4 https://www.nimbo.com 1"), 0) << joined(granted);
    EXPECT_GE(find_line(granted, "SetPermissionState 4 https://www.nimbo.com.cn 1"), 0) << joined(granted);
    for (const auto& c : cases) {
        standin_log_clear();
        standin_permission_request(c.uri, c.kind, 1);
        ui.pump();
        auto log = standin_log();
        std::string uri;
        for (const wchar_t* p = c.uri; *p; ++p) uri += static_cast<char>(*p);
        const std::string expected = "Permission " + std::to_string(c.kind) + " " + uri + " " + c.answer;
        EXPECT_GE(find_line(log, expected), 0) << "expected '" << expected << "':\n" << joined(log);
        EXPECT_LT(find_line(log, "would prompt"), 0) << joined(log);
        EXPECT_LT(find_line(log, "Permission " + std::to_string(c.kind) + " " + uri + " " + c.answer + " saved"), 0)
            << joined(log);
    }
}

// A page hidden in the tray keeps its timers on time: the browser process starts without the background timer
// alignment, budgets and minute-long wake-ups and without lowering the page's priority; covered and hidden windows
// still count as hidden, so nothing is drawn for them.
TEST(Wv2Alerts, TheBrowserProcessStartsWithoutTheBackgroundTimerThrottling) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open(alerting(ui)));
    auto log = standin_log();
    long environment = find_line(log, "CreateCoreWebView2EnvironmentWithOptions ");
    ASSERT_GE(environment, 0) << joined(log);
    const std::string& line = log[environment];
    for (const char* argument : {"=--disable-background-timer-throttling ", " --disable-renderer-backgrounding ",
                                 " --disable-features=IntensiveWakeUpThrottling"})
        EXPECT_NE(line.find(argument), std::string::npos) << argument << " in " << line;
    EXPECT_EQ(line.find("--disable-backgrounding-occluded-windows"), std::string::npos) << line;
}

// A window without a list (the program's other windows) grants nothing, and still never prompts.
TEST(Wv2Alerts, AWindowWithoutNotificationOriginsRefusesEveryRequest) {
    Harness ui;
    ASSERT_NO_FATAL_FAILURE(ui.open());
    EXPECT_LT(find_line(standin_log(), "SetPermissionState"), 0) << joined(standin_log());
    standin_log_clear();
    standin_permission_request(L"https://www.nimbo.com/", kNotifications, 1);
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "Permission 4 https://www.nimbo.com/ deny"), 0) << joined(log);
}

// The desktop's side, recorded: what was shown, and what was taken away.
struct Desktop {
    struct Shown {
        std::string title, body;
        fw::win32::BalloonEvents events;
        unsigned number;
    };
    std::vector<Shown> shown;
    std::vector<unsigned> withdrawn;
    unsigned next = 0;
    fw::win32::DesktopAlerts alerts() {
        return {[this](const std::string& title, const std::string& body,
                       fw::win32::BalloonEvents events) -> fw::Result<unsigned> {
                    shown.push_back({title, body, std::move(events), ++next});
                    return next;
                },
                [this](unsigned number) { withdrawn.push_back(number); }};
    }
};

TEST(Wv2Alerts, EachPageNotificationIsOneDesktopAlertWhoseClickShowsTheWindowBeforeThePageHearsOfIt) {
    Harness ui;
    Desktop desktop;
    ui.alerts = desktop.alerts();
    auto options = alerting(ui);
    std::vector<std::string> seen;  // the window shown, the page told: in this order
    options.handlers.on_notification_clicked = [&] {
        auto log = standin_log();
        seen.push_back(find_line(log, "Notification r1 clicked") < 0 ? "window shown first" : "page told first");
    };
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    standin_log_clear();
    standin_notification_show(L"https://www.nimbo.com", L"Call Ada", L"at 10:00", L"r1");
    // A page of another origin notifies nothing, and the engine does not show it either.
    standin_notification_show(L"https://ads.example", L"Win a prize", L"now", L"x");
    ui.pump();
    auto log = standin_log();
    ASSERT_EQ(desktop.shown.size(), 1u) << joined(log);
    EXPECT_EQ(desktop.shown[0].title, "Call Ada");
    EXPECT_EQ(desktop.shown[0].body, "at 10:00");
    EXPECT_GE(find_line(log, "NotificationReceived handled Win a prize"), 0) << joined(log);
    EXPECT_LT(find_line(log, "would show its own notification"), 0) << joined(log);
    EXPECT_GE(find_line(log, "Notification r1 shown"), 0) << joined(log);

    desktop.shown[0].events.clicked();
    ui.pump();
    EXPECT_EQ(seen, std::vector<std::string>{"window shown first"});
    log = standin_log();
    EXPECT_GE(find_line(log, "Notification r1 clicked"), 0) << joined(log);
    EXPECT_LT(find_line(log, "Notification r1 closed"), 0) << joined(log);
    // Clicked, it is gone: the page closing it later takes nothing away.
    standin_notification_close(L"r1");
    ui.pump();
    EXPECT_TRUE(desktop.withdrawn.empty());
}

TEST(Wv2Alerts, AnAlertGoneWithoutAClickClosesThePagesNotificationAndThePageClosingItWithdrawsIt) {
    Harness ui;
    Desktop desktop;
    ui.alerts = desktop.alerts();
    ASSERT_NO_FATAL_FAILURE(ui.open(alerting(ui)));
    standin_log_clear();
    for (const wchar_t* tag : {L"r1", L"r2", L"r3"})
        standin_notification_show(L"https://www.nimbo.com.cn", tag, L"", tag);
    ui.pump();
    ASSERT_EQ(desktop.shown.size(), 3u);
    desktop.shown[0].events.dismissed();
    ui.pump();
    auto log = standin_log();
    EXPECT_GE(find_line(log, "Notification r1 closed"), 0) << joined(log);
    standin_notification_close(L"r2");
    ui.pump();
    EXPECT_EQ(desktop.withdrawn, std::vector<unsigned>{desktop.shown[1].number});
    // The window goes: what its pages still show goes with it.
    (void)ui.window->destroy();
    ui.pump();
    EXPECT_EQ(desktop.withdrawn, (std::vector<unsigned>{desktop.shown[1].number, desktop.shown[2].number}));
}

}  // namespace
