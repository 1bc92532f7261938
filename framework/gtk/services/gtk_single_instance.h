#pragma once
// One running instance per user session, over D-Bus: the first process owns the application's bus name and
// serves a method through which a later launch hands over its command line. Internal to the Linux backend.
#include <functional>
#include <string>
#include <vector>

namespace fw::gtk {

enum class InstanceRole {
    primary,      // this process owns the name; later launches reach `on_second_launch`
    handed_over,  // another instance runs (and has our command line unless `detail` says otherwise): end here
    unavailable,  // no session bus: run without single-instance protection
};

struct InstanceClaim {
    InstanceRole role = InstanceRole::unavailable;
    std::string detail;  // what went wrong, if anything
};

// What a later launch hands over: its command line, its working folder and the activation token its launcher
// gave it (XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID; empty without one).
struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
    std::string activation_token;
};

using SecondLaunchFn = std::function<void(SecondLaunch launch)>;

// The launcher's token of this process, from its environment.
std::string launch_activation_token();

// Blocks for at most a few seconds. `on_second_launch` runs on the thread of the default main context.
InstanceClaim claim_single_instance(const std::string& identifier, const std::vector<std::string>& args,
                                    SecondLaunchFn on_second_launch);
// Gives up the name at once (before exec), so the new image can claim it.
void release_single_instance();
// Writes out whatever the session-bus connection still has queued.
void flush_session_bus();

}  // namespace fw::gtk
