// The UI thread's message loop under Wine: posts from other threads, the end of the loop, and the messages that
// ask the application to end (WM_CLOSE to its message window, the session's end).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/win32/window/win32_message_loop.h"

namespace {

using fw::win32::LoopHooks;
using fw::win32::MessageLoop;

std::unique_ptr<MessageLoop> make_loop(LoopHooks hooks = {}) {
    auto loop = MessageLoop::create(L"NimboTestLoop", std::move(hooks));
    EXPECT_TRUE(loop.has_value()) << (loop ? "" : loop.error());
    return loop ? std::move(*loop) : nullptr;
}

TEST(Win32MessageLoop, RunsTasksFromManyThreadsOnItsOwnThreadInOrder) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    constexpr int kThreads = 4, kTasks = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> off_thread = 0;
    std::atomic<int> done = 0;
    const DWORD ui = ::GetCurrentThreadId();
    // A post before the loop runs is kept for its first turn.
    std::atomic<bool> early = false;
    ASSERT_TRUE(loop->post([&] { early = true; }));

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                bool posted = loop->post([&, t, i] {
                    if (::GetCurrentThreadId() != ui) ++off_thread;
                    seen[t].push_back(i);
                    if (++done == kThreads * kTasks) loop->quit(7);
                });
                EXPECT_TRUE(posted);
            }
        });
    }
    EXPECT_EQ(loop->run(), 7);
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(early);
    EXPECT_EQ(off_thread, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
    }
    // The loop has ended: a post fails and its task never runs.
    bool ran = false;
    EXPECT_FALSE(loop->post([&] { ran = true; }));
    std::thread([&] { EXPECT_FALSE(loop->post([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
}

TEST(Win32MessageLoop, ATaskThatThrowsDoesNotEndTheLoop) {
    auto loop = make_loop();
    ASSERT_TRUE(loop);
    loop->post([] { throw std::runtime_error("task failed"); });
    loop->post([&] { loop->quit(3); });
    EXPECT_EQ(loop->run(), 3);
}

TEST(Win32MessageLoop, CloseAndTheSessionsEndAreExitRequests) {
    int closes = 0, session_ends = 0;
    auto loop = make_loop({.close_requested = [&] { ++closes; }, .session_ending = [&] { ++session_ends; }});
    ASSERT_TRUE(loop);
    // Found the way another program (or an installer) finds it: a message-only window of the class.
    HWND found = ::FindWindowExW(HWND_MESSAGE, nullptr, L"NimboTestLoop", nullptr);
    ASSERT_EQ(found, loop->window());

    // The session's end goes to top-level windows only: the hidden one of the same class takes it.
    HWND session = loop->session_window();
    ASSERT_TRUE(session);
    EXPECT_EQ(::GetAncestor(session, GA_PARENT), ::GetDesktopWindow());
    EXPECT_FALSE(::IsWindowVisible(session));
    std::thread sender([found, session] {
        // Sent from another thread, as another process would: answered by the loop's thread.
        EXPECT_EQ(::SendMessageW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
        ::SendMessageW(session, WM_ENDSESSION, FALSE, 0);  // the end was cancelled: nothing happens
        ::SendMessageW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        ::SendMessageW(found, WM_CLOSE, 0, 0);
    });
    std::thread quitter([&] {
        sender.join();
        loop->post([&] { loop->quit(0); });
    });
    EXPECT_EQ(loop->run(), 0);
    quitter.join();
    EXPECT_EQ(session_ends, 1);
    EXPECT_EQ(closes, 1);
    // WM_CLOSE leaves the window in place: it still takes posts (here: none, the loop has ended).
    EXPECT_TRUE(::IsWindow(loop->window()));
}

TEST(Win32MessageLoop, AtTheSessionsEndPostedTasksRunWithoutTheLoop) {
    std::unique_ptr<MessageLoop> loop;
    bool flushed = false;
    bool finished_in_time = false;
    loop = make_loop({.close_requested = {}, .session_ending = [&] {
                          // As the exit flush does: its own thread, which hands the end back to the UI thread.
                          std::thread([&] {
                              ::Sleep(50);
                              loop->post([&] { flushed = true; });
                          }).detach();
                          finished_in_time = loop->run_messages_until([&] { return flushed; }, std::chrono::seconds(20));
                      }});
    ASSERT_TRUE(loop);
    ::SendMessageW(loop->session_window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(flushed);
    EXPECT_TRUE(finished_in_time);
    // And when the work never ends, the wait has a limit.
    EXPECT_FALSE(loop->run_messages_until([] { return false; }, std::chrono::milliseconds(50)));
}

// The web view answers through window messages on the UI thread: the session's end has to dispatch them while it
// waits, and a WM_CLOSE or a second WM_ENDSESSION arriving meanwhile must not start the exit over again.
TEST(Win32MessageLoop, AtTheSessionsEndWindowMessagesAreDispatchedWithoutReenteringTheHooks) {
    constexpr UINT kAnswer = WM_APP + 40;
    static bool answered = false;
    answered = false;
    WNDCLASSEXW answer_class{};
    answer_class.cbSize = sizeof answer_class;
    answer_class.lpszClassName = L"NimboTestAnswer";
    answer_class.hInstance = ::GetModuleHandleW(nullptr);
    answer_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message == kAnswer) answered = true;
        return ::DefWindowProcW(window, message, wparam, lparam);
    };
    ASSERT_TRUE(::RegisterClassExW(&answer_class));
    HWND engine = ::CreateWindowExW(0, L"NimboTestAnswer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    answer_class.hInstance, nullptr);
    ASSERT_TRUE(engine);

    std::unique_ptr<MessageLoop> loop;
    int closes = 0, session_ends = 0;
    bool finished_in_time = false;
    loop = make_loop({.close_requested = [&] { ++closes; }, .session_ending = [&] {
                          ++session_ends;
                          ::PostMessageW(loop->window(), WM_CLOSE, 0, 0);
                          ::PostMessageW(loop->session_window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
                          ::PostMessageW(engine, kAnswer, 0, 0);  // last: the others are dispatched before it
                          finished_in_time = loop->run_messages_until([&] { return answered; }, std::chrono::seconds(20));
                      }});
    ASSERT_TRUE(loop);
    ::SendMessageW(loop->session_window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(finished_in_time);
    EXPECT_EQ(session_ends, 1);
    EXPECT_EQ(closes, 0);
    // Once the wait is over, a WM_CLOSE is an exit request again.
    ::SendMessageW(loop->window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    ::DestroyWindow(engine);
}

}  // namespace
