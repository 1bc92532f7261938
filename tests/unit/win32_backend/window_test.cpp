// Windows of the backend against Wine's window manager: created hidden, shown and hidden, minimised, maximised
// and restored, always on top, the layered-window opacity read back, the frameless edges, close requests.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "framework/win32/window/win32_message_loop.h"
#include "framework/win32/window/win32_window.h"

namespace {

using fw::WindowEventKind;

// Owns the message loop and one event log shared by the windows made from it. The event handler
// captures `this`, so a fixture must stay where it is and outlive its windows; the tests declare
// it before the window for that reason.
struct Fixture {
    std::unique_ptr<fw::win32::MessageLoop> loop;
    std::vector<WindowEventKind> events;
    // Read at each close request, so a test can refuse one WM_CLOSE and let the next through on
    // the same window.
    bool keep_open = false;

    Fixture() {
        auto made = fw::win32::MessageLoop::create(L"NimboTestWindows", {});
        EXPECT_TRUE(made);
        loop = std::move(*made);
    }

    // Title, visibility and decorations are overwritten whatever the caller passes; the label is
    // filled in only when empty. A failed creation returns null, so callers check the pointer
    // before asking for the native handle.
    std::shared_ptr<fw::Window> window(fw::WindowOptions options = {}) {
        if (options.label.empty()) options.label = "main";
        // The three escaped bytes are the UTF-8 form of U+2713. Reading the title back as one wide
        // character shows that it was converted, not copied byte by byte.
        options.title = "Nimbo \xe2\x9c\x93";
        options.visible = false;
        options.decorations = false;
        auto made = fw::win32::create_native_window(
            options, *loop,
            [this](fw::Window&, const fw::WindowEvent& event) {
                events.push_back(event.kind);
                if (event.kind == WindowEventKind::close_requested && keep_open) event.prevent_close();
            },
            {});
        EXPECT_TRUE(made) << (made ? "" : made.error());
        return made ? *made : nullptr;
    }

    // Lets the loop run the posts made so far.
    void settle() {
        // Quit is itself posted, so it queues behind the earlier posts. The predicate below is
        // never true and cannot end the loop instead.
        loop->post([this] { loop->quit(0); });
        loop->run_messages_until([] { return false; }, std::chrono::milliseconds(0));
        // A null window handle takes whatever is left for any window of this thread, so nothing
        // leaks into the checks that follow.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
};

LONG_PTR extended_style(HWND window) { return ::GetWindowLongPtrW(window, GWL_EXSTYLE); }

TEST(Win32Window, StartsHiddenAndFramelessAndFollowsShowHideMinimiseMaximise) {
    Fixture ui;
    auto window = ui.window();
    ASSERT_TRUE(window);
    HWND native = fw::win32::native_handle(*window);
    ASSERT_TRUE(native);
    EXPECT_FALSE(::IsWindowVisible(native));
    // Compared with a whole Result: a plain truth test would ask whether the query succeeded, not
    // whether the window is visible.
    EXPECT_EQ(window->is_visible(), fw::Result<bool>(false));
    const LONG_PTR style = ::GetWindowLongPtrW(native, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_TRUE(style & WS_THICKFRAME);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; comparing with 0 requires both to be
    // absent.
    EXPECT_EQ(style & WS_CAPTION, 0);
    wchar_t title[64];
    ::GetWindowTextW(native, title, 64);
    EXPECT_STREQ(title, L"Nimbo \u2713");
    // No caption: the client area is the whole window.
    RECT outer, inner;
    ::GetWindowRect(native, &outer);
    ::GetClientRect(native, &inner);
    // Sizes are compared, not corners, because the client rectangle starts at 0,0 while the window
    // rectangle is in screen coordinates. With WS_THICKFRAME the default handling would take a
    // border out of the client area.
    EXPECT_EQ(inner.right - inner.left, outer.right - outer.left);
    EXPECT_EQ(inner.bottom - inner.top, outer.bottom - outer.top);

    ASSERT_TRUE(window->show());
    EXPECT_TRUE(::IsWindowVisible(native));
    ASSERT_TRUE(window->minimize());
    EXPECT_TRUE(::IsIconic(native));
    ASSERT_TRUE(window->unminimize());
    EXPECT_FALSE(::IsIconic(native));
    ASSERT_TRUE(window->maximize());
    EXPECT_EQ(window->is_maximized(), fw::Result<bool>(true));
    ASSERT_TRUE(window->unmaximize());
    EXPECT_EQ(window->is_maximized(), fw::Result<bool>(false));
    ASSERT_TRUE(window->hide());
    EXPECT_FALSE(::IsWindowVisible(native));
    // Called while hidden on purpose: bringing to the front must also show the window.
    ASSERT_TRUE(window->bring_to_front());
    EXPECT_TRUE(::IsWindowVisible(native));
}

TEST(Win32Window, AlwaysOnTopAndTheLayeredOpacitySteps) {
    Fixture ui;
    auto window = ui.window();
    ASSERT_TRUE(window);
    HWND native = fw::win32::native_handle(*window);
    window->show();
    ASSERT_TRUE(window->set_always_on_top(true));
    EXPECT_TRUE(extended_style(native) & WS_EX_TOPMOST);
    ASSERT_TRUE(window->set_always_on_top(false));
    EXPECT_FALSE(extended_style(native) & WS_EX_TOPMOST);

    EXPECT_FALSE(extended_style(native) & WS_EX_LAYERED);
    ASSERT_TRUE(window->set_native_opacity(255));  // opaque and not layered: nothing to change
    EXPECT_FALSE(extended_style(native) & WS_EX_LAYERED);
    // 128 makes the window layered, 0 must keep it so although nothing is drawn, and 254 is the
    // last step before opaque.
    for (std::uint8_t alpha : {128, 0, 254}) {
        ASSERT_TRUE(window->set_native_opacity(alpha));
        EXPECT_TRUE(extended_style(native) & WS_EX_LAYERED);
        BYTE read = 0;
        DWORD flags = 0;
        ASSERT_TRUE(::GetLayeredWindowAttributes(native, nullptr, &read, &flags));
        EXPECT_EQ(read, alpha);
        // The alpha read back counts only when LWA_ALPHA is set.
        EXPECT_EQ(flags & LWA_ALPHA, static_cast<DWORD>(LWA_ALPHA));
    }
    // Unlike the first 255, this one has a layered style to remove, and must do so without hiding
    // the window.
    ASSERT_TRUE(window->set_native_opacity(255));
    EXPECT_FALSE(extended_style(native) & WS_EX_LAYERED);
    EXPECT_TRUE(::IsWindowVisible(native));
}

TEST(Win32Window, CallsFromOtherThreadsArePostedToTheUiThread) {
    Fixture ui;
    auto window = ui.window();
    ASSERT_TRUE(window);
    HWND native = fw::win32::native_handle(*window);
    // Joined before the checks, so all three changes are already queued when the test goes on.
    // Success here means accepted, not yet carried out.
    std::thread([&] {
        EXPECT_TRUE(window->show());
        EXPECT_TRUE(window->set_always_on_top(true));
        EXPECT_TRUE(window->set_native_opacity(64));
        EXPECT_FALSE(window->is_visible());  // a query needs the UI thread
    }).join();
    EXPECT_FALSE(::IsWindowVisible(native));  // not yet: posted
    ui.settle();
    EXPECT_TRUE(::IsWindowVisible(native));
    EXPECT_TRUE(extended_style(native) & WS_EX_TOPMOST);
    BYTE alpha = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(native, nullptr, &alpha, nullptr));
    EXPECT_EQ(alpha, 64);
}

TEST(Win32Window, ResizeEdgesAroundAndClientInside) {
    Fixture ui;
    fw::WindowOptions options;
    options.width = 400;
    options.height = 300;
    auto window = ui.window(options);
    ASSERT_TRUE(window);
    HWND native = fw::win32::native_handle(*window);
    RECT r;
    ::GetWindowRect(native, &r);
    EXPECT_GE(r.right - r.left, 400);  // at least the asked size (more at a higher DPI)
    // WM_NCHITTEST takes screen coordinates, so points from GetWindowRect go in unchanged.
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    struct Case {
        int x, y;
        LRESULT hit;
    };
    // The right and bottom of a RECT lie just outside the window. With left 100 and right 500 the
    // last column is 499, so right - 2 is 498, one pixel in, mirroring left + 1 at 101.
    for (auto [x, y, hit] : {Case{cx, cy, HTCLIENT}, Case{r.left + 1, cy, HTLEFT}, Case{r.right - 2, cy, HTRIGHT},
                             Case{cx, r.top + 1, HTTOP}, Case{cx, r.bottom - 2, HTBOTTOM},
                             Case{r.left + 1, r.top + 1, HTTOPLEFT}, Case{r.right - 2, r.bottom - 2, HTBOTTOMRIGHT}}) {
        EXPECT_EQ(::SendMessageW(native, WM_NCHITTEST, 0, MAKELPARAM(x, y)), hit) << x << "," << y;
    }
    options.label = "fixed";
    options.resizable = false;
    auto fixed = ui.window(options);
    HWND fixed_native = fw::win32::native_handle(*fixed);
    ::GetWindowRect(fixed_native, &r);
    // The same spot gave HTLEFT on the resizable window; without resizing it must count as
    // content.
    EXPECT_EQ(::SendMessageW(fixed_native, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, (r.top + r.bottom) / 2)), HTCLIENT);
}

TEST(Win32Window, CloseRequestsAreEventsTheApplicationMayRefuse) {
    Fixture ui;
    auto window = ui.window();
    ASSERT_TRUE(window);
    HWND native = fw::win32::native_handle(*window);
    // SendMessageW to a window of the same thread runs its procedure before returning, so each
    // outcome can be checked without running the loop.
    ui.keep_open = true;
    ::SendMessageW(native, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(native));
    ui.keep_open = false;
    ::SendMessageW(native, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(native));
    // The refused request leaves one close_requested; the accepted one adds a second, then
    // destroyed.
    EXPECT_EQ(ui.events, (std::vector<WindowEventKind>{WindowEventKind::close_requested,
                                                       WindowEventKind::close_requested, WindowEventKind::destroyed}));
    EXPECT_FALSE(window->show());  // destroyed: the calls say so
    // The shared pointer still keeps the fw::Window object alive after its native window has gone,
    // so these calls remain valid and report the loss.
    EXPECT_EQ(fw::win32::native_handle(*window), nullptr);
}

// The engine's answers arrive through the UI thread's loop, so waiting for one there could never end.
TEST(Win32Window, WebViewCallsThatWaitAreRefusedOnTheUiThreadAndADestroyedWindowSaysSo) {
    Fixture ui;
    auto window = ui.window();
    ASSERT_TRUE(window);
    // The test body runs on the thread that created the loop, which makes it the UI thread.
    auto cookies = window->cookies(std::chrono::milliseconds(50));
    ASSERT_FALSE(cookies);
    EXPECT_EQ(cookies.error(), "called on the UI thread");
    EXPECT_FALSE(window->clear_browsing_data(std::chrono::milliseconds(50)));
    EXPECT_EQ(window->url(), "");
    ASSERT_TRUE(window->destroy());
    // No settle() in between: on the UI thread the destruction has already taken effect when
    // destroy() returns.
    auto navigated = window->navigate("https://example.com/");
    ASSERT_FALSE(navigated);
    EXPECT_EQ(navigated.error(), "window is destroyed");
}

}  // namespace
