#pragma once
#include "framework/app.h"

namespace tray {

// Enables launch at login when "Start Minimised" is on, disables it otherwise. Failures are not reported: the
// setting keeps its value.
void sync_launch_at_login(const fw::App& app);

}  // namespace tray
