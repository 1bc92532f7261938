#include "tray_base/launch_at_login.h"

#include "framework/facilities.h"
#include "tray_base/state.h"

namespace tray {

void sync_launch_at_login(const fw::App& app) {
    auto state = app.try_state<TrayBaseState>();
    if (!state) return;
    bool start_minimised = false;
    {
        std::lock_guard guard(state->settings_lock);
        start_minimised = state->settings.start_minimised;
    }
    // The facility is registered by install_tray_base; its absence is a programming error and aborts.
    auto& autostart = app.state<fw::Autostart>();
    (void)(start_minimised ? autostart.enable() : autostart.disable());
}

}  // namespace tray
