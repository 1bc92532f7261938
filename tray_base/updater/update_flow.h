#pragma once
// Update checks: periodic (silent) and on request (with message boxes), the status events, and the install
// with its restart.
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"

namespace tray {

// Whether this build installs the updates it finds (distributed builds) or only reports them.
bool is_release_build();

// Starts the thread "updater": a check at once, then one every 24 hours after the previous one finished.
void start_periodic_update_checks(const fw::App& app);
// The loop that thread runs; it never returns.
void periodic_update_loop(const fw::App& app);

// Starts an interactive check in the background and returns at once.
void check_for_updates_now(const fw::App& app);

void run_update_check(const fw::App& app, bool interactive);
// The same with the build kind given (tests exercise both kinds in one build).
void run_update_check(const fw::App& app, bool interactive, bool release_build);

// Emits "updater:status" with {"status", "detail"} (detail null when absent).
void emit_update_status(const fw::App& app, std::string_view status, std::optional<std::string> detail);
// Queues an information box on the UI thread without waiting for it.
void show_update_message(const fw::App& app, const std::string& title, const std::string& body);

}  // namespace tray
