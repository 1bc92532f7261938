#include "framework/win32/window/win32_window.h"

// windows.h first: the other Windows headers rely on what it defines.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
#include <windowsx.h>
// clang-format on

#include <atomic>
#include <utility>

#include "framework/guard.h"
#include "framework/win32/services/win32_appearance.h"
#include "framework/win32/system/win32_text.h"
#include "framework/win32/window/win32_web_calls.h"
#include "framework/win32/window/win32_window_edges.h"

namespace fw::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"NimboFrameworkWindow";
constexpr UINT kDefaultDpi = 96;

// The window has the focus, and where inside it the focus was stays: the page's or the find bar's field keeps it
// (the window's own WM_SETFOCUS hands it on when it was the window's).
void keep_focus_inside(HWND window) {
    if (!::IsChild(window, ::GetFocus())) ::SetFocus(window);
}

DWORD style_for(bool decorations, bool resizable) {
    if (decorations) {
        DWORD style = WS_OVERLAPPEDWINDOW;
        return resizable ? style : style & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    }
    // Frameless, but still a real top-level window: the thick frame gives the resize edges and the shadow, the
    // boxes keep minimise, maximise and the taskbar's menu; WM_NCCALCSIZE removes the caption.
    DWORD style = WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU;
    return resizable ? style : style & ~WS_MAXIMIZEBOX;
}

std::string window_error(const std::string& label, const char* what) {
    return "window " + label + ": " + what + " failed (" + std::to_string(::GetLastError()) + ")";
}

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
public:
    Win32Window(const WindowOptions& options, MessageLoop& loop, WindowEventSink events, wv2::WebViewContext web)
        : label_(options.label),
          web_context_(std::move(web)),
          loop_(loop),
          ui_(ui_thread_of(loop)),
          events_(std::move(events)),
          decorations_(options.decorations),
          resizable_(options.resizable),
          shadow_(options.shadow) {
        if (!web_context_.post)
            web_context_.post = [&loop](std::function<void()> task) { return loop.post(std::move(task)); };
    }

    ~Win32Window() override {
        if (web_ && loop_.is_loop_thread()) web_->close();
        if (window_ && loop_.is_loop_thread()) {
            ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            ::DestroyWindow(window_);
        }
    }

    Result<> open(const WindowOptions& options) {
        static const bool registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.style = CS_HREDRAW | CS_VREDRAW;
            window_class.lpfnWndProc = &Win32Window::procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            // The program's icon (group 32512) where the program has one.
            window_class.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
            window_class.lpszClassName = kWindowClass;
            return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
        }();
        if (!registered) return fail(window_error(label_, "RegisterClassEx"));
        // Created hidden (no WS_VISIBLE) at the system's DPI; moved to its monitor's DPI right after.
        const std::wstring title = widen(options.title);
        window_ = ::CreateWindowExW(0, kWindowClass, title.c_str(), style_for(decorations_, resizable_), CW_USEDEFAULT,
                                    CW_USEDEFAULT, options.width, options.height, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), this);
        if (!window_) return fail(window_error(label_, "CreateWindowEx"));
        const UINT dpi = dpi_of(window_);
        ::SetWindowPos(window_, nullptr, 0, 0, ::MulDiv(options.width, dpi, kDefaultDpi),
                       ::MulDiv(options.height, dpi, kDefaultDpi), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        apply_shadow();
        apply_dark_frame(window_, app_theme_is_dark());
        web_ = wv2::WebView::start(window_, weak_from_this(), options, web_context_);
        web_->set_inset(grip_band(window_));
        if (options.visible)
            ::ShowWindow(window_, SW_SHOW);
        else
            web_->window_shown(false);  // started in the tray: hidden from the start
        return {};
    }

    wv2::WebView* web_view() const { return web_.get(); }

    HWND handle() const { return window_; }

    std::string label() const override { return label_; }

    Result<> show() override {
        return on_ui([](HWND w) { ::ShowWindow(w, SW_SHOW); });
    }
    Result<> hide() override {
        return on_ui([](HWND w) { ::ShowWindow(w, SW_HIDE); });
    }
    Result<> minimize() override {
        return on_ui([](HWND w) { ::ShowWindow(w, SW_MINIMIZE); });
    }
    Result<> unminimize() override {
        return on_ui([](HWND w) {
            if (::IsIconic(w)) ::ShowWindow(w, SW_RESTORE);
        });
    }
    Result<> maximize() override {
        return on_ui([](HWND w) { ::ShowWindow(w, SW_MAXIMIZE); });
    }
    Result<> unmaximize() override {
        return on_ui([](HWND w) {
            if (::IsZoomed(w)) ::ShowWindow(w, SW_RESTORE);
        });
    }
    Result<bool> is_maximized() override {
        return query([](HWND w) { return ::IsZoomed(w) != 0; });
    }
    Result<bool> is_visible() override {
        return query([](HWND w) { return ::IsWindowVisible(w) != 0; });
    }

    Result<> set_focus() override {
        return on_ui([](HWND w) {
            ::SetForegroundWindow(w);
            keep_focus_inside(w);
        });
    }

    Result<> bring_to_front() override {
        return on_ui([](HWND w) {
            if (::IsIconic(w)) ::ShowWindow(w, SW_RESTORE);
            ::ShowWindow(w, SW_SHOW);
            ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            // Windows may refuse the foreground to a program the user is not using; it then flashes the button.
            ::SetForegroundWindow(w);
            keep_focus_inside(w);
        });
    }

    Result<> set_always_on_top(bool on) override {
        return on_ui([on](HWND w) {
            ::SetWindowPos(w, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        });
    }

    Result<> set_decorations(bool on) override {
        return on_ui([this, on](HWND w) {
            decorations_ = on;
            const LONG_PTR visible = ::GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE;
            ::SetWindowLongPtrW(w, GWL_STYLE, static_cast<LONG_PTR>(style_for(on, resizable_)) | visible);
            reframe(w);
            apply_shadow();
        });
    }

    Result<> set_shadow(bool on) override {
        return on_ui([this, on](HWND) {
            shadow_ = on;
            apply_shadow();
        });
    }

    Result<> set_background_color(Rgba colour) override {
        return on_ui([this, colour](HWND w) {
            background_ = RGB(colour.r, colour.g, colour.b);
            ::InvalidateRect(w, nullptr, TRUE);
        });
    }

    // The layered-window steps: fully opaque drops the layered style (a layered window costs composition), any
    // other value sets it and the alpha. The frame is recomputed whenever the style changes.
    Result<> set_native_opacity(std::uint8_t alpha) override {
        if (!loop_.is_loop_thread()) return on_ui([this, alpha](HWND) { (void)set_native_opacity(alpha); });
        if (!window_) return fail(ui_call_text::destroyed);
        const LONG_PTR extended = ::GetWindowLongPtrW(window_, GWL_EXSTYLE);
        if (alpha == 255) {
            if (extended & WS_EX_LAYERED) {
                ::SetWindowLongPtrW(window_, GWL_EXSTYLE, extended & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
                reframe(window_);
            }
            return {};
        }
        if (!(extended & WS_EX_LAYERED)) {
            ::SetWindowLongPtrW(window_, GWL_EXSTYLE, extended | WS_EX_LAYERED);
            reframe(window_);
        }
        if (!::SetLayeredWindowAttributes(window_, 0, alpha, LWA_ALPHA)) {
            return fail(window_error(label_, "SetLayeredWindowAttributes"));
        }
        return {};
    }

    Result<> destroy() override {
        return on_ui([](HWND w) { ::DestroyWindow(w); });
    }

    Result<> set_webview_background_color(Rgba colour) override {
        return on_web([colour](wv2::WebView& web) { web.set_background(colour); });
    }
    Result<> eval(const std::string& script) override {
        return on_web([script](wv2::WebView& web) { web.eval(script); });
    }
    Result<> navigate(const std::string& url) override {
        return on_web([url](wv2::WebView& web) { web.navigate(url); });
    }
    Result<> reload() override {
        return on_web([](wv2::WebView& web) { web.reload(); });
    }
    Result<> set_zoom(double factor) override {
        return on_web([factor](wv2::WebView& web) { web.set_zoom(factor); });
    }
    std::string url() override {
        auto web = web_;  // set once on the UI thread before the window is handed out
        return web ? web->url() : "";
    }

    Result<std::vector<Cookie>> cookies(Timeout timeout) override {
        return ask_web_view<std::vector<Cookie>>(ui_, web_, timeout,
                                                 [](wv2::WebView& web, auto done) { web.cookies(std::move(done)); });
    }
    Result<> delete_cookie(const Cookie& cookie, Timeout timeout) override {
        return ask_web_view<void>(
            ui_, web_, timeout, [cookie](wv2::WebView& web, auto done) { web.delete_cookie(cookie, std::move(done)); });
    }
    Result<CookieApplyReport> add_cookies(const std::vector<Cookie>& cookies, Timeout timeout) override {
        return ask_web_view<CookieApplyReport>(
            ui_, web_, timeout, [cookies](wv2::WebView& web, auto done) { web.add_cookies(cookies, std::move(done)); });
    }
    Result<> clear_browsing_data(Timeout timeout) override {
        return ask_web_view<void>(ui_, web_, timeout,
                                  [](wv2::WebView& web, auto done) { web.clear_browsing_data(std::move(done)); });
    }

private:
    // Runs `action` with the web view on the UI thread: now when called there, else posted.
    template <class Action>
    Result<> on_web(Action action) {
        return on_ui([this, action](HWND) {
            if (web_) action(*web_);
        });
    }

    static UINT dpi_of(HWND window) {
        UINT dpi = ::GetDpiForWindow(window);
        return dpi ? dpi : kDefaultDpi;
    }

    static void reframe(HWND window) {
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                       SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }

    // A frameless window gets the system's shadow from a one-pixel extension of the DWM frame.
    void apply_shadow() {
        if (!window_) return;
        const int edge = !decorations_ && shadow_ ? 1 : 0;
        const MARGINS margins{edge, edge, edge, edge};
        ::DwmExtendFrameIntoClientArea(window_, &margins);  // fails without composition: no shadow then
    }

    // This window while its native window lives. A queued call holds the window, so that its last reference, when
    // a queued call has it, goes on the UI thread, where the native window can be destroyed.
    Reach<Win32Window> reach() {
        return [self = shared_from_this()]() -> std::shared_ptr<Win32Window> { return self->window_ ? self : nullptr; };
    }

    // Runs `action` on the UI thread: now when called there, else posted (success means posted).
    template <class Action>
    Result<> on_ui(Action action) {
        return run_or_post<Win32Window>(ui_, reach(), [action](Win32Window& self) mutable { action(self.window_); });
    }

    template <class Read>
    Result<bool> query(Read read) {
        return read_on_ui<bool>(ui_, reach(), [&read](Win32Window& self) { return read(self.window_); });
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
            auto* self = static_cast<Win32Window*>(created->lpCreateParams);
            self->window_ = window;
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
        return guarded(
            "[win32] window", [&] { return self->handle(window, message, wparam, lparam); }, LRESULT{0});
    }

    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_NCCALCSIZE:
                if (!decorations_) {
                    // The whole window is client area; a maximised window reaches past the monitor by its frame,
                    // so its client area is cut back to the monitor's work area: the frame's real overhang, which
                    // the frame metrics do not always give (one pixel less on a side showed the desktop through).
                    // Both forms of the message carry the proposed rectangle first.
                    if (::IsZoomed(window)) {
                        RECT* proposed = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                                                : reinterpret_cast<RECT*>(lparam);
                        fill_work_area(window, *proposed);
                    }
                    return 0;
                }
                break;
            case WM_NCHITTEST:
                if (!decorations_)
                    return edge_hit_test(window, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), grip_band(window));
                break;
            case WM_SIZE:
                if (web_) {
                    web_->set_inset(grip_band(window));
                    web_->fit();
                }
                break;
            case WM_SHOWWINDOW:
                // Shown or hidden by the program (lParam 0), not by an owner's minimising.
                if (web_ && lparam == 0) web_->window_shown(wparam != 0);
                break;
            case WM_SETTINGCHANGE:
                if (is_color_set_change(lparam)) apply_dark_frame(window, app_theme_is_dark());
                break;
            case WM_MOVE:
                if (web_) web_->parent_moved();
                break;
            case WM_DPICHANGED: {
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_ERASEBKGND: {
                RECT area;
                ::GetClientRect(window, &area);
                HBRUSH brush = ::CreateSolidBrush(background_);
                ::FillRect(reinterpret_cast<HDC>(wparam), &area, brush);
                ::DeleteObject(brush);
                return 1;
            }
            case WM_ACTIVATE: {
                report({WindowEventKind::focused, LOWORD(wparam) != WA_INACTIVE, {}});
                if (!web_ || LOWORD(wparam) == WA_INACTIVE) break;
                // The default gives the window the focus, and WM_SETFOCUS hands it on; a window that kept the
                // focus meanwhile hears nothing of it, so it is handed on here.
                const bool had_focus = ::GetFocus() == window;
                LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
                if (had_focus && !HIWORD(wparam)) web_->take_focus();
                return result;
            }
            case WM_SETFOCUS:
                // The keys belong to the page: the engine's window takes the focus from the host's.
                if (web_) web_->take_focus();
                break;
            case WM_CLOSE: {
                // Alt+F4, the taskbar's Close, or another program: the application may keep the window.
                bool prevented = false;
                report({WindowEventKind::close_requested, false, [&prevented] { prevented = true; }});
                if (!prevented) ::DestroyWindow(window);
                return 0;
            }
            case WM_DESTROY:
                // Every event registration goes with the window, before the engine's window does.
                if (web_) web_->close();
                break;
            case WM_NCDESTROY: {
                ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                window_ = nullptr;
                auto self = weak_from_this().lock();  // the platform may drop its last reference here
                report({WindowEventKind::destroyed, false, {}});
                return ::DefWindowProcW(window, message, wparam, lparam);
            }
            default:
                break;
        }
        return ::DefWindowProcW(window, message, wparam, lparam);
    }

    // The band the web view leaves along the edges for the resize grips (win32_window_edges.h).
    int grip_band(HWND window) const { return win32::grip_band(window, !decorations_ && resizable_); }

    void report(const WindowEvent& event) {
        if (events_) guarded("[win32] window event", [&] { events_(*this, event); });
    }

    std::string label_;
    wv2::WebViewContext web_context_;
    std::shared_ptr<wv2::WebView> web_;
    MessageLoop& loop_;
    UiThread ui_;
    WindowEventSink events_;
    HWND window_ = nullptr;
    bool decorations_, resizable_, shadow_;
    COLORREF background_ = RGB(255, 255, 255);
};

}  // namespace

Result<std::shared_ptr<Window>> create_native_window(const WindowOptions& options, MessageLoop& loop,
                                                     WindowEventSink events, wv2::WebViewContext web) {
    if (!loop.is_loop_thread()) return fail("window " + options.label + ": created off the UI thread");
    auto window = std::make_shared<Win32Window>(options, loop, std::move(events), std::move(web));
    if (auto opened = window->open(options); !opened) return fail(opened.error());
    return std::shared_ptr<Window>(window);
}

void run_on_own_content(Window& window, const std::string& script) {
    auto* native = dynamic_cast<Win32Window*>(&window);
    auto* web = native ? native->web_view() : nullptr;
    if (web && web->on_own_content()) web->eval(script);
}

void network_changed(Window& window) {
    auto* native = dynamic_cast<Win32Window*>(&window);
    if (auto* web = native ? native->web_view() : nullptr) web->network_changed();
}

HWND native_handle(Window& window) {
    auto* native = dynamic_cast<Win32Window*>(&window);
    return native ? native->handle() : nullptr;
}

}  // namespace fw::win32
