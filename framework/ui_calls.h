#pragma once
// Calls that cross into a backend's UI thread, where every window, web view and engine call lives. Three shapes,
// written once for every backend:
// - `run_or_post`: an action runs at once when the caller is on the UI thread, or is queued there (success then
//   means queued; the target may be gone by the time it runs, and then nothing runs);
// - `read_on_ui`: a read answers on the UI thread only, since queueing it would mean waiting for it;
// - `post_and_wait`: a background thread queues the start of an engine call and waits, with a time-out, for its
//   answer. The UI thread is refused: its waiting would stop the very loop that brings the answer. An answer that
//   arrives after the caller gave up goes nowhere.
// The backend lends only its UI thread (`UiThread`) and a way to reach the live target; the texts of the failures
// are the same on every backend, and callers print them as they are.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "framework/result.h"

namespace fw {

// What a backend lends: whether the calling thread is its UI thread, and a way to queue a task there, which
// answers false once the loop has ended (the task will never run).
struct UiThread {
    std::function<bool()> is_current;
    std::function<bool(std::function<void()>)> post;
};

namespace ui_call_text {
inline constexpr const char* on_ui_thread = "called on the UI thread";
inline constexpr const char* off_ui_thread = "called off the UI thread";
inline constexpr const char* destroyed = "window is destroyed";
inline constexpr const char* loop_ended = "the event loop has ended";
std::string timed_out(std::chrono::milliseconds timeout);
}  // namespace ui_call_text

// The live target of a call (a window, a web view), or null once it is gone. Called on the UI thread only; what it
// captures decides whether a queued call keeps the target alive (a strong reference) or not (a weak one).
template <class Target>
using Reach = std::function<std::shared_ptr<Target>()>;

template <class Target>
Result<> run_or_post(const UiThread& ui, Reach<Target> reach, std::function<void(Target&)> action) {
    if (ui.is_current()) {
        auto target = reach();
        if (!target) return fail(ui_call_text::destroyed);
        action(*target);
        return {};
    }
    bool posted = ui.post([reach = std::move(reach), action = std::move(action)] {
        if (auto target = reach()) action(*target);
    });
    if (!posted) return fail(ui_call_text::loop_ended);
    return {};
}

template <class T, class Target, class Read>
Result<T> read_on_ui(const UiThread& ui, const Reach<Target>& reach, Read read) {
    if (!ui.is_current()) return fail(ui_call_text::off_ui_thread);
    auto target = reach();
    if (!target) return fail(ui_call_text::destroyed);
    return read(*target);
}

// The one answer of a call that waits: the first `set` wins, later ones are ignored.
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
    Result<T> wait(std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock_);
        if (!done_.wait_for(guard, timeout, [this] { return result_.has_value(); }))
            return fail(ui_call_text::timed_out(timeout));
        return std::move(*result_);
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<Result<T>> result_;
};

// Engine completions hold the answer, never the target: a window may go while its call is under way.
template <class T>
using AnswerPtr = std::shared_ptr<Answer<T>>;

// `start(target, answer)` runs on the UI thread with the live target and sees to it that `answer` is set once,
// there or in a later completion.
template <class T, class Target>
Result<T> post_and_wait(const UiThread& ui, Reach<Target> reach, std::chrono::milliseconds timeout,
                        std::function<void(Target&, AnswerPtr<T>)> start) {
    if (ui.is_current()) return fail(ui_call_text::on_ui_thread);
    auto answer = std::make_shared<Answer<T>>();
    bool posted = ui.post([reach = std::move(reach), answer, start = std::move(start)] {
        auto target = reach();
        if (!target) return answer->set(fail(ui_call_text::destroyed));
        start(*target, answer);
    });
    if (!posted) return fail(ui_call_text::loop_ended);
    return answer->wait(timeout);
}

}  // namespace fw
