#pragma once
// Web-view calls that wait for the engine's answer: the caller (a background thread; the UI thread is refused,
// since its waiting would stop the very loop that brings the answer) posts the start to the UI thread and waits,
// with a time-out, for the answer. The answer may arrive after the caller gave up: it then goes nowhere.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/win32/webview/wv2_webview.h"
#include "framework/win32/win32_message_loop.h"

namespace fw::win32 {

template <class T>
class Answer {
public:
    void set(Result<T> value) {
        {
            std::lock_guard guard(lock_);
            if (result_) return;
            result_ = std::move(value);
        }
        done_.notify_all();
    }
    Result<T> wait(Window::Timeout timeout) {
        std::unique_lock guard(lock_);
        if (!done_.wait_for(guard, timeout, [this] { return result_.has_value(); }))
            return fail("timed out after " + std::to_string(timeout.count()) + " ms");
        return std::move(*result_);
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<Result<T>> result_;
};

// `start(view, done)` runs on the UI thread once the web view is ready and calls `done` once with the answer.
template <class T, class Start>
Result<T> ask_web_view(MessageLoop& loop, std::weak_ptr<wv2::WebView> weak, Window::Timeout timeout, Start start) {
    if (loop.is_loop_thread()) return fail("called on the UI thread");
    auto answer = std::make_shared<Answer<T>>();
    bool posted = loop.post([weak, answer, start = std::move(start)]() mutable {
        auto view = weak.lock();
        if (!view) return answer->set(fail("window is destroyed"));
        start(*view, wv2::Done<T>([answer](Result<T> result) { answer->set(std::move(result)); }));
    });
    if (!posted) return fail("the event loop has ended");
    return answer->wait(timeout);
}

}  // namespace fw::win32
