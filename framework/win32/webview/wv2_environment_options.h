#pragma once
// The options the engine's environment is created with: the browser arguments that keep a page hidden in the tray
// firing its timers on time.
// clang-format off
#include <windows.h>
#include <WebView2.h>
// clang-format on

#include "framework/win32/webview/wv2_com.h"

namespace fw::wv2 {

// What the browser process is started with (see wv2_environment_options.cpp for why each).
inline constexpr const wchar_t* hidden_page_browser_arguments =
    L"--disable-background-timer-throttling --disable-renderer-backgrounding "
    L"--disable-features=IntensiveWakeUpThrottling";

// A fresh options object for CreateCoreWebView2EnvironmentWithOptions, holding one reference.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace fw::wv2
