// The window's keys before the page's: the engine hands every key with Ctrl or Alt, and the function keys, to the
// accelerator-key event first. The window's own shortcuts (framework/desktop/shortcuts.h) are taken there; the
// engine's browser keys (print, save, back and forward, a new window, view source, its own find, zoom and reload)
// are turned off; every other key goes on to the page untouched.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <memory>

#include "framework/desktop/shortcuts.h"
#include "framework/win32/webview/wv2_engine.h"
#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/window/win32_keys.h"

namespace fw::wv2 {

namespace {

// The engine's own keys a desktop window does without. Editing keys (copy, paste, undo, select all) stay with
// the page either way.
Result<> turn_off_browser_keys(ICoreWebView2* view) {
    ComPtr<ICoreWebView2Settings> settings;
    if (auto got = check(view->get_Settings(&settings), "Settings"); !got) return got;
    // Ctrl+wheel and the engine's zoom keys: the window zooms in its own steps and keeps the level.
    if (auto set = check(settings->put_IsZoomControlEnabled(FALSE), "IsZoomControlEnabled"); !set) return set;
    ComPtr<ICoreWebView2Settings3> settings3;
    if (HRESULT hr = query(settings, IID_ICoreWebView2Settings3, settings3); SUCCEEDED(hr)) {
        if (auto set =
                check(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), "AreBrowserAcceleratorKeysEnabled");
            !set)
            return set;
    } else {
        // The window's shortcuts still come first; only the engine's other browser keys stay live.
        std::fprintf(stderr, "[webview2] the engine's browser keys stay on: %s\n",
                     hr_fail("ICoreWebView2Settings3", hr).error().c_str());
    }
    // A touchpad's pinch would zoom past the window's steps, and a swipe would go back or forward in the history.
    ComPtr<ICoreWebView2Settings5> settings5;
    if (SUCCEEDED(query(settings, IID_ICoreWebView2Settings5, settings5))) {
        if (auto set = check(settings5->put_IsPinchZoomEnabled(FALSE), "IsPinchZoomEnabled"); !set) return set;
    }
    ComPtr<ICoreWebView2Settings6> settings6;
    if (SUCCEEDED(query(settings, IID_ICoreWebView2Settings6, settings6))) {
        if (auto set = check(settings6->put_IsSwipeNavigationEnabled(FALSE), "IsSwipeNavigationEnabled"); !set)
            return set;
    }
    return {};
}

constexpr UINT_PTR kHostKeys = 0x4e4b;

}  // namespace

// The host window's own keys: it has the focus before the page has been clicked (a window just shown from the
// tray), and the engine then reports nothing. The window's shortcuts work there too; the data is the web view,
// weakly.
LRESULT CALLBACK WebView::host_keys(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR data) {
    if (message == WM_KEYDOWN) {
        bool taken = guarded(
            "[webview2] window key",
            [&] {
                auto shortcut =
                    shortcut_for(win32::key_of_virtual_key(static_cast<UINT>(wparam)), win32::held_modifiers());
                auto self = reinterpret_cast<std::weak_ptr<WebView>*>(data)->lock();
                return shortcut && self && self->take_shortcut(*shortcut);
            },
            false);
        if (taken) return 0;
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
}

Result<> WebView::register_accelerators() {
    if (auto done = turn_off_browser_keys(engine_->view.Get()); !done) return done;
    std::weak_ptr<WebView> weak = weak_from_this();
    auto pressed = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
        IID_ICoreWebView2AcceleratorKeyPressedEventHandler, "[webview2] accelerator key",
        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            auto self = weak.lock();
            if (!self || !args) return S_OK;
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
            // A chord with Alt comes as a system key: never one of the window's.
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
            auto shortcut = shortcut_for(win32::key_of_virtual_key(key), win32::held_modifiers());
            if (!shortcut) return S_OK;
            if (self->take_shortcut(*shortcut)) return args->put_Handled(TRUE);  // neither engine nor page acts
            // A key the window has no use for here (find on an older runtime) is the engine's after all.
            ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs2> args2;
            ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs> held(args);
            if (SUCCEEDED(query(held, IID_ICoreWebView2AcceleratorKeyPressedEventArgs2, args2)))
                return args2->put_IsBrowserAcceleratorKeyEnabled(TRUE);
            return S_OK;
        });
    if (auto done = engine_->subscribe(engine_->controller.Get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                                       &ICoreWebView2Controller::remove_AcceleratorKeyPressed, pressed,
                                       "add_AcceleratorKeyPressed");
        !done)
        return done;
    // A web view left by a worker keeps its subclass (it cannot be removed from there), which then finds no view.
    auto* held = new std::weak_ptr<WebView>(weak);
    if (!::SetWindowSubclass(parent_, &host_keys, kHostKeys, reinterpret_cast<DWORD_PTR>(held))) {
        delete held;
        std::fprintf(stderr, "[webview2] the window's own keys are not watched (%lu)\n", ::GetLastError());
        return {};
    }
    engine_->removers.push_back([parent = parent_, held] {
        if (::RemoveWindowSubclass(parent, &host_keys, kHostKeys) || !::IsWindow(parent)) delete held;
    });
    return {};
}

}  // namespace fw::wv2
