#pragma once
// State shared by the GTK platform and its windows. Internal to the Linux backend.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/platform.h"

namespace fw::gtk {

class GtkWebWindow;

struct Host {
    std::shared_ptr<const AppConfig> config;
    std::optional<App> app;  // set by init
    FacilityRequest facilities;
    PlatformHooks hooks;  // set by run; read on the UI thread only
    std::shared_ptr<UrlOpener> opener;
    std::thread::id ui_thread;
    std::atomic<bool> loop_ended{false};
    // An exit request is under way: the run-event hook may hold it back for a last write, but the process ends.
    std::atomic<bool> exiting{false};

    std::mutex windows_lock;  // guards `windows` only; never held while calling out
    std::vector<std::shared_ptr<GtkWebWindow>> windows;

    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }
    // Queues `task` on the UI thread's main context; false once the event loop has ended.
    bool post(std::function<void()> task);
    void forget_window(const GtkWebWindow* window);
};

// Queues a task on the default main context (always deferred, also from the UI thread itself).
void post_to_main_context(std::function<void()> task);

}  // namespace fw::gtk
