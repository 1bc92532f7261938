/*
 * Declares the factory that makes a controller for a parent window.
 */
#pragma once

#include "com.h"

namespace standin {
class WebView;
Ref<ICoreWebView2Controller4> make_controller(ICoreWebView2Environment* environment, HWND parent);
}  // namespace standin
