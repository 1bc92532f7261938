#include "framework/win32/window/win32_window_edges.h"

namespace fw::win32 {

namespace {

constexpr int kDefaultDpi = 96;
// The band at 96 DPI: the engine's child window takes the pointer wherever it lies, so without the band no edge
// could be dragged. Five pixels, as the Linux backend's grips; the corners reach this many times further along
// their two edges, so that a corner is not a five-pixel square to hit.
constexpr int kGripBand = 5;
constexpr int kCornerReach = 4;

}  // namespace

UINT window_dpi(HWND window) {
    UINT dpi = ::GetDpiForWindow(window);
    return dpi ? dpi : kDefaultDpi;
}

int grip_band(HWND window, bool grips) {
    if (!grips || ::IsZoomed(window)) return 0;
    return ::MulDiv(kGripBand, static_cast<int>(window_dpi(window)), kDefaultDpi);
}

LRESULT edge_hit_test(HWND window, int x, int y, int band) {
    if (band <= 0) return HTCLIENT;
    RECT bounds;
    ::GetWindowRect(window, &bounds);
    const int reach = band * kCornerReach;
    const bool left = x < bounds.left + band, right = x >= bounds.right - band;
    const bool top = y < bounds.top + band, bottom = y >= bounds.bottom - band;
    const bool near_left = x < bounds.left + reach, near_right = x >= bounds.right - reach;
    const bool near_top = y < bounds.top + reach, near_bottom = y >= bounds.bottom - reach;
    if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
    if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
    if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
    if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

// A maximised frameless window reaches past its monitor by the frame the system gives it (the width differs
// between systems: Wine's is a pixel narrower than Windows', which left the window a pixel short on every side),
// so its client area is the monitor's work area itself, as far as the window covers it; a window that covers
// none of it keeps the frame width inside.
void fill_work_area(HWND window, RECT& proposed) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT inside{};
    if (::GetMonitorInfoW(::MonitorFromRect(&proposed, MONITOR_DEFAULTTONEAREST), &monitor) &&
        ::IntersectRect(&inside, &proposed, &monitor.rcWork)) {
        proposed = inside;
        return;
    }
    const UINT dpi = window_dpi(window);
    const int frame = ::GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
    ::InflateRect(&proposed, -frame, -frame);
}

}  // namespace fw::win32
