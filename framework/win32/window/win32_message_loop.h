#pragma once
// The UI thread's message loop and its message-only window. Other threads hand work to the UI thread through
// `post`: a queue of tasks and one wake-up message while the queue is not empty. A hidden top-level window of the
// same class receives the session's end (log-off, shut-down, broadcast to top-level windows only); a WM_CLOSE
// sent to either window is an exit request too.
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framework/result.h"

namespace fw::win32 {

struct LoopHooks {
    // A WM_CLOSE reached the application's message window: the application is asked to end (code 0).
    std::function<void()> close_requested;
    // The session ends (WM_ENDSESSION with TRUE): Windows ends the process once this returns, so whatever has to
    // be written must be written before.
    std::function<void()> session_ending;
};

class MessageLoop {
public:
    // The window's class is registered under `class_name`; the loop belongs to the calling thread.
    static Result<std::unique_ptr<MessageLoop>> create(const std::wstring& class_name, LoopHooks hooks);
    ~MessageLoop();
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // From any thread. False once the loop has ended (the task is dropped) or when the wake-up cannot be posted.
    bool post(std::function<void()> task);
    bool is_loop_thread() const { return ::GetCurrentThreadId() == thread_; }

    // Runs the loop on its thread until `quit`; returns the code given to it. Posting fails from then on.
    int run();
    void quit(int code);  // loop thread

    // Runs posted tasks and dispatches the thread's window messages until `done` says so or the time is up. For
    // the session's end, when the window procedure may not return before the exit work has finished: that work
    // waits on the web view, whose completions arrive as window messages. Meanwhile a WM_CLOSE or another
    // session-end message to the loop's windows is answered without calling the hooks again.
    bool run_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

    HWND window() const { return window_; }                  // message-only: posts and WM_CLOSE
    HWND session_window() const { return session_window_; }  // hidden top-level: the session's end, WM_CLOSE

private:
    MessageLoop() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_tasks();

    std::wstring class_name_;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND session_window_ = nullptr;
    DWORD thread_ = 0;
    LoopHooks hooks_;
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool wake_pending_ = false;
    bool ended_ = false;
    bool waiting_out_session_ = false;  // inside run_messages_until: the hooks are not entered again
    HANDLE posted_ = nullptr;           // set whenever a task arrives; for run_messages_until
};

}  // namespace fw::win32
