#pragma once
// The frameless window's edges: the band along them that stays the window's own for its resize grips (the web
// view is inset by it), the hit test in that band, and the maximised window's client area.
// clang-format off
#include <windows.h>
// clang-format on

namespace fw::win32 {

// The grip band of `window` in pixels at its DPI; 0 where the edges do not resize it (`grips` false: a system
// frame, or not resizable) or it is maximised.
int grip_band(HWND window, bool grips);

// WM_NCHITTEST's answer at the screen point (x, y) for a window with that band: the edges and corners in the band,
// HTCLIENT elsewhere.
LRESULT edge_hit_test(HWND window, int x, int y, int band);

// WM_NCCALCSIZE's client rectangle for a maximised frameless window proposed at `proposed`.
void fill_work_area(HWND window, RECT& proposed);

// The window's DPI (96 where the system does not say).
UINT window_dpi(HWND window);

}  // namespace fw::win32
