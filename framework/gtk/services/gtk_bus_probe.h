#pragma once
// Waiting for an object of this process to be served on its bus connection, for libraries that export their
// objects at some later turn of the main loop and say nothing when they have. Internal to the Linux backend.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/result.h"

namespace fw::gtk {

struct BusProbeOptions {
    std::chrono::milliseconds interval{10};
    std::chrono::milliseconds limit{5000};
};

// Asks this connection's own unique name, over the bus as any peer would, for the property `property` of
// `interface` at `path`, until it answers. `done` runs once on the calling thread's main context: with success
// as soon as the object answers, or with the last error once `limit` has passed. Dropping the returned handle
// cancels the wait (`done` then never runs).
std::shared_ptr<void> wait_until_served(GDBusConnection* bus, const std::string& path, const std::string& interface,
                                        const std::string& property, std::function<void(Result<>)> done,
                                        BusProbeOptions options = {});

}  // namespace fw::gtk
