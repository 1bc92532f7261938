#include "framework/win32/window/win32_message_loop.h"

#include <utility>

#include "framework/guard.h"

namespace fw::win32 {

namespace {

// Posted to the message window while tasks wait in the queue; one at a time.
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

Result<std::unique_ptr<MessageLoop>> MessageLoop::create(const std::wstring& class_name, LoopHooks hooks) {
    std::unique_ptr<MessageLoop> loop(new MessageLoop());
    loop->class_name_ = class_name;
    loop->instance_ = ::GetModuleHandleW(nullptr);
    loop->thread_ = ::GetCurrentThreadId();
    loop->hooks_ = std::move(hooks);
    loop->posted_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!loop->posted_) return fail("message loop: CreateEvent failed (" + std::to_string(::GetLastError()) + ")");

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &MessageLoop::procedure;
    window_class.hInstance = loop->instance_;
    window_class.lpszClassName = loop->class_name_.c_str();
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail("message loop: RegisterClassEx failed (" + std::to_string(::GetLastError()) + ")");
    }
    // A message-only window: never shown, not enumerated, but it receives posted and sent messages, including
    // the session's end.
    loop->window_ = ::CreateWindowExW(0, loop->class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      loop->instance_, loop.get());
    if (!loop->window_) {
        return fail("message loop: CreateWindowEx failed (" + std::to_string(::GetLastError()) + ")");
    }
    // Message-only windows hear no broadcasts, and the session's end is broadcast to top-level windows: a hidden
    // top-level window of the same class takes it (never shown; WS_EX_TOOLWINDOW keeps it off the taskbar).
    loop->session_window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, loop->class_name_.c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                                              nullptr, nullptr, loop->instance_, loop.get());
    if (!loop->session_window_) {
        return fail("message loop: CreateWindowEx failed (" + std::to_string(::GetLastError()) + ")");
    }
    return loop;
}

MessageLoop::~MessageLoop() {
    {
        std::lock_guard lock(lock_);
        ended_ = true;
    }
    for (HWND window : {window_, session_window_}) {
        if (!window) continue;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
    ::UnregisterClassW(class_name_.c_str(), instance_);
    if (posted_) ::CloseHandle(posted_);
}

bool MessageLoop::post(std::function<void()> task) {
    std::lock_guard lock(lock_);
    if (ended_) return false;
    if (!wake_pending_) {
        if (!::PostMessageW(window_, kRunTasks, 0, 0)) return false;
        wake_pending_ = true;
    }
    tasks_.push_back(std::move(task));
    ::SetEvent(posted_);
    return true;
}

int MessageLoop::run() {
    MSG message{};
    int code = 0;
    for (;;) {
        BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) {  // only for an invalid window handle or pointer, which this loop never passes
            code = 1;
            break;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    std::lock_guard lock(lock_);
    ended_ = true;
    tasks_.clear();
    return code;
}

void MessageLoop::quit(int code) {
    {
        std::lock_guard lock(lock_);
        ended_ = true;
    }
    ::PostQuitMessage(code);
}

bool MessageLoop::run_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const bool outer = !std::exchange(waiting_out_session_, true);
    bool finished = false;
    for (;;) {
        run_tasks();
        MSG message{};
        bool quit = false;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the loop that waits for it, should this wait end without ending the process.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                quit = true;
                break;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (done()) {
            finished = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (quit || left.count() <= 0) break;
        // Woken by a posted task or by any message for this thread (sent ones are delivered inside PeekMessage).
        ::MsgWaitForMultipleObjectsEx(1, &posted_, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (outer) waiting_out_session_ = false;
    return finished;
}

void MessageLoop::run_tasks() {
    {
        std::lock_guard lock(lock_);
        // The wake-up now in the queue (if any) finds the queue empty; the next post sends a new one.
        wake_pending_ = false;
    }
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(lock_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        guarded("[win32] posted task", task);
    }
}

LRESULT CALLBACK MessageLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
        auto* creating = static_cast<MessageLoop*>(created->lpCreateParams);
        if (!creating->window_) creating->window_ = window;  // the message-only window comes first
    }
    auto* loop = reinterpret_cast<MessageLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!loop) return ::DefWindowProcW(window, message, wparam, lparam);
    return guarded(
        "[win32] message window", [&] { return loop->handle(window, message, wparam, lparam); }, LRESULT{0});
}

LRESULT MessageLoop::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case kRunTasks:
            run_tasks();
            return 0;
        case WM_CLOSE:
            // Not DefWindowProc: that would destroy the window and with it every later post. While the session's
            // end is waited out, the exit has been asked for already.
            if (hooks_.close_requested && !waiting_out_session_) hooks_.close_requested();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;  // never blocks the log-off; the work is done in WM_ENDSESSION
        case WM_ENDSESSION:
            if (wparam && hooks_.session_ending && !waiting_out_session_) hooks_.session_ending();
            return 0;
        default:
            return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace fw::win32
