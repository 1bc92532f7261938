// Calls into the UI thread from any thread: a real thread plays the UI thread with its own task queue, and a
// queue that never turns stands for a UI thread that is busy (or a loop that is not running yet).
#include "framework/ui_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using fw::AnswerPtr;
using fw::Reach;
using fw::UiThread;

// Long enough never to decide a test on a working build; only a broken one waits this long.
constexpr auto kPatience = 20s;

// A UI thread: runs what is posted to it, in order, until it is ended; a post after the end is refused.
class UiLoop {
public:
    UiLoop() : thread_([this] { run(); }) {}
    ~UiLoop() {
        end();
        thread_.join();
    }

    UiThread ui() {
        return {[this] { return std::this_thread::get_id() == thread_.get_id(); },
                [this](std::function<void()> task) { return post(std::move(task)); }};
    }
    bool post(std::function<void()> task) {
        {
            std::lock_guard guard(lock_);
            if (ended_) return false;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return true;
    }
    void end() {
        {
            std::lock_guard guard(lock_);
            ended_ = true;
        }
        wake_.notify_one();
    }
    // Runs `work` on the UI thread and hands back its result.
    template <class Work>
    auto on_ui(Work work) {
        auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return ended_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ended_ = false;
    std::thread thread_;  // last: starts once the rest is in place
};

// A UI thread whose loop does not turn: posts are kept, and run only when the test says so.
struct StalledUi {
    std::vector<std::function<void()>> kept;
    UiThread ui() {
        return {[] { return false; },
                [this](std::function<void()> task) {
                    kept.push_back(std::move(task));
                    return true;
                }};
    }
};

UiThread ended_loop() {
    return {[] { return false; }, [](std::function<void()>) { return false; }};
}

struct Target {
    std::thread::id ran_on;
    int runs = 0;
};

Reach<Target> weakly(const std::shared_ptr<Target>& target) {
    return [weak = std::weak_ptr<Target>(target)] { return weak.lock(); };
}

void note_run(Target& target) {
    target.ran_on = std::this_thread::get_id();
    ++target.runs;
}

TEST(RunOrPost, OnTheUiThreadRunsAtOnceAndADestroyedTargetSaysSo) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    auto [ran, runs_before_return] = loop.on_ui([&] {
        auto result = fw::run_or_post<Target>(loop.ui(), weakly(target), note_run);
        return std::pair{bool(result), target->runs};
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(runs_before_return, 1) << "ran within the call, not queued";

    auto gone = loop.on_ui([&] {
        return fw::run_or_post<Target>(
            loop.ui(), [] { return std::shared_ptr<Target>(); }, note_run);
    });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "window is destroyed");
}

TEST(RunOrPost, OffTheUiThreadQueuesTheActionThereAndItSkipsATargetGoneMeanwhile) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    ASSERT_TRUE(fw::run_or_post<Target>(loop.ui(), weakly(target), note_run));
    auto ui_thread = loop.on_ui([] { return std::this_thread::get_id(); });  // after the queued action
    EXPECT_EQ(target->runs, 1);
    EXPECT_EQ(target->ran_on, ui_thread);

    StalledUi stalled;
    auto leaving = std::make_shared<Target>();
    ASSERT_TRUE(fw::run_or_post<Target>(stalled.ui(), weakly(leaving), note_run)) << "queued counts as success";
    leaving.reset();
    ASSERT_EQ(stalled.kept.size(), 1u);
    stalled.kept.front()();  // runs with the target gone: nothing happens, nothing is touched

    auto refused = fw::run_or_post<Target>(ended_loop(), weakly(target), note_run);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the event loop has ended");
    EXPECT_EQ(target->runs, 1);
}

TEST(ReadOnUi, AnswersOnlyOnTheUiThreadAndOnlyForALiveTarget) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    target->runs = 7;
    auto read = [](Target& t) { return t.runs; };

    auto off = fw::read_on_ui<int>(loop.ui(), weakly(target), read);
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(), "called off the UI thread");

    auto on = loop.on_ui([&] { return fw::read_on_ui<int>(loop.ui(), weakly(target), read); });
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ(*on, 7);

    auto gone = loop.on_ui(
        [&] { return fw::read_on_ui<int>(loop.ui(), Reach<Target>([] { return std::shared_ptr<Target>(); }), read); });
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "window is destroyed");
}

TEST(PostAndWait, TheAnswerOfALaterCompletionReachesTheWaitingThread) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    // As an engine call does: started on the UI thread, answered in a later turn of its loop.
    auto answer =
        fw::post_and_wait<int, Target>(loop.ui(), weakly(target), kPatience, [&](Target& t, AnswerPtr<int> a) {
            note_run(t);
            loop.post([a] { a->set(42); });
        });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, 42);
    EXPECT_EQ(target->ran_on, loop.on_ui([] { return std::this_thread::get_id(); }));

    auto failed = fw::post_and_wait<void, Target>(loop.ui(), weakly(target), kPatience,
                                                  [](Target&, AnswerPtr<void> a) { a->set(fw::fail("engine: no")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "engine: no");
}

TEST(PostAndWait, RefusesTheUiThreadWithoutQueueingAnything) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    auto refused = loop.on_ui([&] {
        return fw::post_and_wait<int, Target>(loop.ui(), weakly(target), kPatience, [](Target& t, AnswerPtr<int> a) {
            note_run(t);
            a->set(1);
        });
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "called on the UI thread");
    loop.on_ui([] { return 0; });  // anything queued would have run by now
    EXPECT_EQ(target->runs, 0);
}

TEST(PostAndWait, ABusyUiThreadTimesOutAndItsLateAnswerGoesNowhere) {
    StalledUi stalled;
    auto target = std::make_shared<Target>();
    AnswerPtr<int> kept_answer;
    auto timed_out = fw::post_and_wait<int, Target>(stalled.ui(), weakly(target), 20ms,
                                                    [&](Target&, AnswerPtr<int> a) { kept_answer = a; });
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error(), "timed out after 20 ms");
    // The loop turns at last: the start runs and answers, with nobody waiting any more.
    ASSERT_EQ(stalled.kept.size(), 1u);
    stalled.kept.front()();
    ASSERT_TRUE(kept_answer);
    kept_answer->set(5);
}

TEST(PostAndWait, ADestroyedTargetOrAnEndedLoopAnswersAtOnce) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    auto start = [](Target& t, AnswerPtr<int> a) {
        note_run(t);
        a->set(1);
    };
    // Gone by the time the start runs on the UI thread: the waiting thread hears so without waiting its time out.
    auto destroyed = fw::post_and_wait<int, Target>(
        loop.ui(), [] { return std::shared_ptr<Target>(); }, kPatience, start);
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(destroyed.error(), "window is destroyed");

    auto ended = fw::post_and_wait<int, Target>(ended_loop(), weakly(target), kPatience, start);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "the event loop has ended");
    EXPECT_EQ(target->runs, 0);
}

TEST(PostAndWait, TheFirstAnswerWins) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    auto answer = fw::post_and_wait<int, Target>(loop.ui(), weakly(target), kPatience, [](Target&, AnswerPtr<int> a) {
        a->set(1);
        a->set(fw::fail("a second completion"));
    });
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, 1);
}

// Many threads at once, each waiting for its own answer: none gets another's, none is lost.
TEST(PostAndWait, ConcurrentCallersEachGetTheirOwnAnswer) {
    UiLoop loop;
    auto target = std::make_shared<Target>();
    std::vector<std::future<fw::Result<int>>> calls;
    for (int i = 0; i < 16; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] {
            return fw::post_and_wait<int, Target>(loop.ui(), weakly(target), kPatience,
                                                  [&loop, i](Target& t, AnswerPtr<int> a) {
                                                      note_run(t);
                                                      loop.post([a, i] { a->set(i); });
                                                  });
        }));
    for (int i = 0; i < 16; ++i) {
        auto answer = calls[i].get();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, i);
    }
    EXPECT_EQ(loop.on_ui([&] { return target->runs; }), 16);
}

}  // namespace
