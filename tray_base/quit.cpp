// The before-quit hook and the quit sequence of the tray menu.
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

#include "tray_base/runtime.h"
#include "tray_base/state.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"

namespace tray {

namespace {

constexpr std::chrono::milliseconds kBeforeQuitWait{5000};

// On the UI thread: the window goes without a close request (which would only hide it), then the icon.
void run_exit_sequence(const fw::App& app) {
    if (auto window = find_main_window(app)) (void)window->destroy();
    if (auto icon = app.tray(kTrayId)) (void)icon->set_visible(false);
    app.exit(0);
}

}  // namespace

void set_before_quit_hook(const fw::App& app, std::function<void(const fw::App&)> hook) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return;
    auto shared = hook ? std::make_shared<const BeforeQuitHook>(std::move(hook)) : nullptr;
    std::shared_ptr<const BeforeQuitHook> previous;
    {
        std::lock_guard guard(state->before_quit_hook_lock);
        previous = std::exchange(state->before_quit_hook, std::move(shared));
    }
    // `previous` is released here, outside the lock.
}

void run_before_quit_hook(const fw::App& app, bool take) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return;
    std::shared_ptr<const BeforeQuitHook> hook;
    {
        std::lock_guard guard(state->before_quit_hook_lock);
        hook = take ? std::exchange(state->before_quit_hook, nullptr) : state->before_quit_hook;
    }
    if (!hook) return;

    // A one-shot channel: the hook's thread signals it, or closes it by dropping it.
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = finished->get_future().share();
    bool started = runtime::start_thread("before-quit", [app, hook, finished = std::move(finished)]() mutable {
        try {
            (*hook)(app);
            finished->set_value();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[nimbo] before-quit hook failed: %s\n", error.what());
        }
        finished.reset();
    });
    if (!started) return;
    // A slow hook is left to run on; the caller goes on after the wait.
    (void)runtime::wait(done, kBeforeQuitWait);
}

void quit_application(const fw::App& app) {
    // Set before the window goes, so that the close handling lets it close and the exit is not held back.
    if (auto quitting = app.try_state<QuittingFlag>()) quitting->value.exchange(true);
    runtime::start_thread("quit", [app] {
        run_before_quit_hook(app, true);
        if (!app.post([app] { run_exit_sequence(app); })) run_exit_sequence(app);
    });
}

}  // namespace tray
