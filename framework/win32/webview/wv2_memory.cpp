// Memory given back while the window is hidden in the tray. After the hidden-release delay the runtime is asked
// to use less memory (its memory-usage target LOW: it trims its caches and working sets where it can), and back to
// NORMAL when the window is shown. The page is neither unloaded nor suspended: a suspended page's timers stop,
// and with them the reminders' alerts and the cookie poll's page state. When is decided by the platform-neutral
// framework/desktop/hidden_release.h, as on Linux; a runtime too old for the target (before ICoreWebView2_19)
// keeps its memory, with one line.
#include <cstdio>

#include "framework/win32/webview/wv2_engine.h"

namespace fw::wv2 {

void WebView::window_shown(bool shown) {
    if (!shown) {
        if (auto period = hidden_release_on_hide(hidden_)) {
            std::weak_ptr<WebView> weak = weak_from_this();
            memory_timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(hidden_release_delay),
                                [weak, period = *period] {
                                    auto self = weak.lock();
                                    if (self && hidden_release_due(self->hidden_, period)) self->use_less_memory(true);
                                });
        }
        return;
    }
    memory_timer_.stop();
    if (hidden_release_on_show(hidden_)) use_less_memory(false);
}

void WebView::use_less_memory(bool low) {
    // A hidden window's target waits for an engine that is still starting (or starting again).
    if (state_ != State::ready || !engine_->view) {
        when_ready([this] {
            // Only what holds once the engine is there: shown meanwhile, nothing is left to undo.
            if (hidden_.released) use_less_memory(true);
        });
        return;
    }
    ComPtr<ICoreWebView2_19> view19;
    if (HRESULT hr = query(engine_->view, IID_ICoreWebView2_19, view19); FAILED(hr)) {
        if (!memory_target_missing_noted_)
            std::fprintf(stderr, "[webview2] the engine keeps its memory while hidden: %s\n",
                         hr_fail("ICoreWebView2_19", hr).error().c_str());
        memory_target_missing_noted_ = true;
        return;
    }
    auto level = low ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
    if (HRESULT hr = view19->put_MemoryUsageTargetLevel(level); FAILED(hr))
        std::fprintf(stderr, "[webview2] %s\n", hr_fail("MemoryUsageTargetLevel", hr).error().c_str());
}

}  // namespace fw::wv2
