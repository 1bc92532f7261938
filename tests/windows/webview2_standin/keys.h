// The controller's accelerator-key event as the page's keys reach it (keys.cpp).
#pragma once

#include "com.h"

namespace standin {

class WebView;
using AcceleratorEvent = Event<ICoreWebView2AcceleratorKeyPressedEventHandler>;

// A controller makes its accelerator-key event known for its web view while it lives (null `event`: it went).
void track_accelerator_event(ICoreWebView2Controller* controller, WebView* view, AcceleratorEvent* event);

// The user presses a key in the newest web view (modifiers: 1 Ctrl, 2 Shift, 4 Alt). Queued.
void press_key(unsigned virtual_key, int modifiers);

}  // namespace standin
