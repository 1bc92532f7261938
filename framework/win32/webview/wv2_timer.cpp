/*
 * Runs one-shot callbacks through system timers without a window, so they fire only while the
 * thread that started them dispatches messages. Each callback waits in a map under its timer's id
 * until it fires or is cancelled.
 */
#include "framework/win32/webview/wv2_timer.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "framework/guard.h"

namespace fw::wv2 {

namespace {

// A thread timer carries no pointer of ours: what each one runs, by its id.
std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> timers;
    return timers;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto found = pending().find(id);
    if (found == pending().end()) return;
    // Taken out of the map first, so the callback may itself start or cancel timers.
    auto fire = std::move(found->second);
    pending().erase(found);
    guarded("[webview2] timer", [&] { fire(); });
}

}  // namespace

TimerStarter system_timers() {
    return [](std::chrono::milliseconds delay, std::function<void()> fire) -> std::function<void()> {
        const auto wait = static_cast<UINT>(std::clamp<long long>(delay.count(), 0, 0x7fffffff));
        UINT_PTR id = ::SetTimer(nullptr, 0, wait, &on_timer);
        if (!id) return {};
        pending()[id] = std::move(fire);
        return [id] {
            ::KillTimer(nullptr, id);
            pending().erase(id);
        };
    };
}

void UiTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    stop();
    // A first start counts 1 in stop() and 2 here; a later stop makes it 3, so a callback holding
    // 2 does nothing.
    unsigned mine = ++*generation_;
    std::weak_ptr<unsigned> generation = generation_;
    cancel_ = starter_(delay, [this, generation, mine, fire = std::move(fire)] {
        auto alive = generation.lock();
        if (!alive || *alive != mine) return;  // stopped, restarted or gone meanwhile
        // Cleared before the call, so running() is false inside it and a restart from there keeps
        // its new cancel.
        cancel_ = nullptr;
        fire();
    });
    if (!cancel_) std::fprintf(stderr, "[webview2] a timer could not be started\n");
}

void UiTimer::stop() {
    ++*generation_;
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

}  // namespace fw::wv2
