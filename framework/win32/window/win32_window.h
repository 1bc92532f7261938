#pragma once
// A top-level window of the Windows backend: frameless (its own resize edges, the system's shadow) or with the
// system's frame, created hidden and sized for its monitor's DPI, with its web view filling it. Window calls are
// safe from any thread: off the UI thread they are posted to it (framework/ui_calls.h).
#include <functional>
#include <memory>

#include "framework/result.h"
#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/window/win32_message_loop.h"
#include "framework/window.h"

namespace fw::win32 {

using WindowEventSink = std::function<void(Window&, const WindowEvent&)>;

// UI thread. `events` receives close requests, focus changes and the end of the window, on the UI thread.
// `web` is what the window's web view needs from the platform.
Result<std::shared_ptr<Window>> create_native_window(const WindowOptions& options, MessageLoop& loop,
                                                     WindowEventSink events, wv2::WebViewContext web);

// Runs `script` in the window's page when that page is the application's own content. UI thread.
void run_on_own_content(Window& window, const std::string& script);

// Windows reports a change of the network: the window's offline page, if it shows one, tries its page now. UI
// thread.
void network_changed(Window& window);

// The window's handle, for the platform's own use (tray, tests); nullptr once it is destroyed.
HWND native_handle(Window& window);

}  // namespace fw::win32
