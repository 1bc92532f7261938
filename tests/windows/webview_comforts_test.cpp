// The window's comforts on Windows, against the stand-in runtime and Wine's real Win32: the dark background before
// the first page on a dark app theme, the memory target while hidden, and the resize grips beside the web view.
// Waits run on timers the test fires itself, so no test waits for the time a timer names.
#include <WebView2.h>

#include "framework/win32/services/win32_appearance.h"
#include "tests/windows/app_theme.h"
#include "tests/windows/webview_test_timers.h"

namespace {

using namespace wv2_test;

// ---- Dark start ------------------------------------------------------------------------------------------------

TEST(Wv2Appearance, TheUsersAppThemeDecidesAndAChangeIsSeenAtTheNextQuestion) {
    AppTheme theme;
    auto appearance = fw::win32::make_app_theme_appearance();
    theme.set(0);
    EXPECT_TRUE(appearance->prefers_dark());
    theme.set(1);
    EXPECT_FALSE(appearance->prefers_dark());
    theme.remove();  // systems before the app theme: light
    EXPECT_FALSE(appearance->prefers_dark());
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, L"AppsUseLightTheme", REG_SZ, L"0", 4), ERROR_SUCCESS);
    EXPECT_FALSE(appearance->prefers_dark()) << "a value of the wrong type reads as no setting";

    wchar_t colour_set[] = L"ImmersiveColorSet";
    wchar_t other[] = L"Environment";
    EXPECT_TRUE(fw::win32::is_color_set_change(reinterpret_cast<LPARAM>(colour_set)));
    EXPECT_FALSE(fw::win32::is_color_set_change(reinterpret_cast<LPARAM>(other)));
    EXPECT_FALSE(fw::win32::is_color_set_change(0));
}

TEST(Wv2Appearance, TheWebViewIsDarkBeforeItsFirstPage) {
    AppTheme theme;
    theme.set(0);
    Harness ui;
    // As the service shell does: the window is made, and its colours set right after, on the UI thread.
    auto made = fw::win32::create_native_window(
        ui.options(), *ui.loop, [](fw::Window&, const fw::WindowEvent&) {}, ui.context());
    ASSERT_TRUE(made) << made.error();
    ui.window = *made;
    const fw::Rgba dark{28, 28, 30, 255};
    ASSERT_TRUE(ui.window->set_background_color(dark));
    ASSERT_TRUE(ui.window->set_webview_background_color(dark));
    ui.pump();

    auto log = standin_log();
    long background = find_line(log, "put_DefaultBackgroundColor ");
    long first_page = find_line(log, "Navigate ");
    ASSERT_GE(background, 0) << joined(log);
    ASSERT_GE(first_page, 0) << joined(log);
    EXPECT_EQ(log[background], "put_DefaultBackgroundColor 255 28 28 30") << "never white first";
    EXPECT_LT(background, first_page) << joined(log);

    // The window's own paint (the grip band, and anything before the engine's first frame) is dark too.
    HWND window = fw::win32::native_handle(*ui.window);
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    HDC screen = ::GetDC(window);
    COLORREF corner = ::GetPixel(screen, 1, 1);
    ::ReleaseDC(window, screen);
    EXPECT_EQ(corner, RGB(28, 28, 30));
}

// ---- Memory while hidden ---------------------------------------------------------------------------------------

constexpr const char* kLow = "put_MemoryUsageTargetLevel 1";
constexpr const char* kNormal = "put_MemoryUsageTargetLevel 0";

TEST(Wv2Memory, AWindowHiddenForHalfAMinuteAsksForLessMemoryAndShownAgainForTheUsual) {
    Harness ui;
    Timers timers;
    ui.timers = timers.starter();
    auto options = ui.options();
    options.visible = true;
    ASSERT_NO_FATAL_FAILURE(ui.open(options));
    EXPECT_TRUE(timers.pending().empty());

    // Hidden and shown again before the half minute: nothing asked of the engine.
    ASSERT_TRUE(ui.window->hide());
    ASSERT_EQ(timers.pending(), std::vector<milliseconds>{30s});
    ASSERT_TRUE(ui.window->show());
    EXPECT_TRUE(timers.pending().empty());
    EXPECT_EQ(find_line(standin_log(), "put_MemoryUsageTargetLevel"), -1);

    ASSERT_TRUE(ui.window->hide());
    timers.fire();
    ui.pump();
    EXPECT_EQ(count_lines(kLow), 1);
    ASSERT_TRUE(ui.window->show());
    ui.pump();
    EXPECT_EQ(count_lines(kNormal), 1);
    // The page keeps running while hidden: never suspended, never made invisible to its timers.
    EXPECT_EQ(find_line(standin_log(), "not implemented TrySuspend"), -1);
    EXPECT_EQ(find_line(standin_log(), "put_IsVisible 0"), -1);
}

TEST(Wv2Memory, AWindowStartedInTheTrayCountsAsHiddenFromTheStart) {
    Harness ui;
    Timers timers;
    ui.timers = timers.starter();
    ASSERT_NO_FATAL_FAILURE(ui.open());  // created hidden
    ASSERT_EQ(timers.pending(), std::vector<milliseconds>{30s});
    timers.fire();
    ui.pump();
    EXPECT_EQ(count_lines(kLow), 1) << joined(standin_log());
    ASSERT_TRUE(ui.window->show());
    ui.pump();
    EXPECT_EQ(count_lines(kNormal), 1);
}

TEST(Wv2Memory, AnEngineStartedAgainWhileHiddenIsAskedAgain) {
    Harness ui;
    Timers timers;
    ui.timers = timers.starter();
    ASSERT_NO_FATAL_FAILURE(ui.open());
    timers.fire();
    ui.pump();
    ASSERT_EQ(count_lines(kLow), 1);
    // The browser process goes, and the runtime closes the web view with it: the new engine starts at NORMAL.
    standin_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    testing::internal::CaptureStderr();
    bool again = pump_until(ui, [] { return count_lines(kLow) == 2; });
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(again) << joined(standin_log());
}

// ---- Resize edges and the maximised window ---------------------------------------------------------------------

RECT last_bounds() {
    RECT bounds{-1, -1, -1, -1};
    for (const auto& line : standin_log())
        if (line.starts_with("put_Bounds "))
            std::sscanf(line.c_str(), "put_Bounds %ld %ld %ld %ld", &bounds.left, &bounds.top, &bounds.right,
                        &bounds.bottom);
    return bounds;
}

LRESULT hit(HWND window, int x, int y) { return ::SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }

struct EdgeWindow {
    Harness ui;
    HWND handle = nullptr;
    void open() {
        auto options = ui.options();
        options.visible = true;
        options.width = 800;
        options.height = 600;
        ASSERT_NO_FATAL_FAILURE(ui.open(options));
        handle = fw::win32::native_handle(*ui.window);
        ::SetWindowPos(handle, nullptr, 100, 80, 800, 600, SWP_NOZORDER | SWP_NOACTIVATE);
        ui.pump();
    }
};

TEST(Win32Edges, TheWebViewLeavesTheGripBandAndEveryEdgeAndCornerResizes) {
    EdgeWindow edge;
    ASSERT_NO_FATAL_FAILURE(edge.open());
    const int band = ::MulDiv(5, static_cast<int>(::GetDpiForWindow(edge.handle)), 96);
    RECT client;
    ::GetClientRect(edge.handle, &client);
    RECT bounds = last_bounds();
    EXPECT_EQ(bounds.left, band);
    EXPECT_EQ(bounds.top, band);
    EXPECT_EQ(bounds.right, client.right - band);
    EXPECT_EQ(bounds.bottom, client.bottom - band);

    RECT frame;
    ::GetWindowRect(edge.handle, &frame);
    const int l = frame.left, t = frame.top, r = frame.right - 1, b = frame.bottom - 1;
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    struct Point {
        int x, y;
        LRESULT expected;
    };
    const Point points[] = {
        {l, t, HTTOPLEFT},
        {r, t, HTTOPRIGHT},
        {l, b, HTBOTTOMLEFT},
        {r, b, HTBOTTOMRIGHT},
        {l + 3 * band, t, HTTOPLEFT},
        {l, t + 3 * band, HTTOPLEFT},  // the corners reach along both edges
        {r - 3 * band, b, HTBOTTOMRIGHT},
        {cx, t, HTTOP},
        {cx, b, HTBOTTOM},
        {l, cy, HTLEFT},
        {r, cy, HTRIGHT},
        {l + band - 1, cy, HTLEFT},
        {cx, b - band + 1, HTBOTTOM},
        {l + band, cy, HTCLIENT},
        {cx, cy, HTCLIENT},
    };
    for (const auto& p : points) {
        EXPECT_EQ(hit(edge.handle, p.x, p.y), p.expected) << p.x - l << "," << p.y - t;
        // Every grip point lies outside the web view, where the engine's window cannot take the pointer.
        POINT inside{p.x, p.y};
        ::ScreenToClient(edge.handle, &inside);
        EXPECT_EQ(::PtInRect(&bounds, inside) != 0, p.expected == HTCLIENT) << p.x - l << "," << p.y - t;
    }
}

TEST(Win32Edges, AMaximisedWindowFillsTheWorkAreaExactlyWithTheWebViewWhole) {
    EdgeWindow edge;
    ASSERT_NO_FATAL_FAILURE(edge.open());
    ASSERT_TRUE(edge.ui.window->maximize());
    edge.ui.pump();
    ASSERT_TRUE(::IsZoomed(edge.handle));

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(edge.handle, MONITOR_DEFAULTTONEAREST), &monitor));
    RECT client;
    ::GetClientRect(edge.handle, &client);
    POINT origin{0, 0};
    ::ClientToScreen(edge.handle, &origin);
    EXPECT_EQ(origin.x, monitor.rcWork.left);
    EXPECT_EQ(origin.y, monitor.rcWork.top);
    EXPECT_EQ(client.right, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(client.bottom, monitor.rcWork.bottom - monitor.rcWork.top);
    RECT bounds = last_bounds();
    EXPECT_TRUE(::EqualRect(&bounds, &client))
        << bounds.left << " " << bounds.top << " " << bounds.right << " " << bounds.bottom;
    EXPECT_EQ(hit(edge.handle, origin.x, origin.y), HTCLIENT) << "no resize grips on a maximised window";

    // Restored: the band is back.
    ASSERT_TRUE(edge.ui.window->unmaximize());
    edge.ui.pump();
    EXPECT_EQ(last_bounds().left, ::MulDiv(5, static_cast<int>(::GetDpiForWindow(edge.handle)), 96));
}

}  // namespace
