#pragma once
// The Linux backend's state, shared by the GTK platform and its windows: the configuration, the UI thread, the
// window registry and the exit state. Internal to the Linux backend.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/app.h"
#include "framework/platform.h"
#include "framework/platform_base.h"
#include "framework/registry.h"

namespace fw::gtk {

class GtkWebWindow;

struct BackendState {
    std::shared_ptr<const AppConfig> config;
    std::optional<App> app;  // set by init
    FacilityRequest facilities;
    PlatformHooks hooks;  // set by run; read on the UI thread only
    std::shared_ptr<UrlOpener> opener;
    std::thread::id ui_thread;
    std::shared_ptr<ExitState> exit;          // the platform's: whether the process is on its way out
    std::shared_ptr<WindowRegistry> windows;  // the platform's: only GtkWebWindows are held there

    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }
    // Queues `task` on the UI thread's main context; false once the process is ending.
    bool post(std::function<void()> task);
    void forget_window(const GtkWebWindow* window);
};

// Queues a task on the default main context (always deferred, also from the UI thread itself).
void post_to_main_context(std::function<void()> task);

}  // namespace fw::gtk
