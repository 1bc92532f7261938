#pragma once
// Web-view calls that wait for the engine's answer, through the UI-thread call of framework/ui_calls.h: the web
// view's own calls hand their answer to a `Done`, which sets the waiting caller's answer.
#include <memory>
#include <utility>

#include "framework/ui_calls.h"
#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/window/win32_message_loop.h"

namespace fw::win32 {

// The message loop's thread as the UI thread of the calls that cross into it.
inline UiThread ui_thread_of(MessageLoop& loop) {
    return {[&loop] { return loop.is_loop_thread(); },
            [&loop](std::function<void()> task) { return loop.post(std::move(task)); }};
}

// `start(view, done)` runs on the UI thread once the web view is ready and calls `done` once with the answer.
template <class T, class Start>
Result<T> ask_web_view(const UiThread& ui, std::weak_ptr<wv2::WebView> weak, Window::Timeout timeout, Start start) {
    return post_and_wait<T, wv2::WebView>(
        ui, [weak] { return weak.lock(); }, timeout,
        [start = std::move(start)](wv2::WebView& view, AnswerPtr<T> answer) mutable {
            start(view, wv2::Done<T>([answer](Result<T> result) { answer->set(std::move(result)); }));
        });
}

}  // namespace fw::win32
