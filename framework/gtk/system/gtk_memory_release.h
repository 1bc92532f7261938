#pragma once
// A window hidden in the tray gives back what the engine can spare without unloading its page: the page keeps
// running (its timers, alerts and the cookie poll), only caches that refill on their own are dropped. Internal
// to the Linux backend.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "framework/desktop/hidden_release.h"

namespace fw::gtk {

class GtkWebWindow;

// What a release changed, so that showing the window can put it back.
struct EngineMemory {
    std::optional<WebKitCacheModel> kept_cache_model;
};

// The engine's memory cache (decoded images, scripts and style sheets, and the back/forward cache) is emptied
// and kept small while the window is hidden; once the engine has done so, this process returns its own free heap
// to the system and `done` runs. Cookies and storage stay, so nobody is signed out. UI thread.
void release_engine_memory(WebKitWebContext* context, EngineMemory& memory, std::function<void()> done = {});

// Puts back the cache model a release replaced; nothing when no release is in force. UI thread.
void restore_engine_memory(WebKitWebContext* context, EngineMemory& memory);

// Releases the window's engine memory once it has been hidden for `delay` and again every `interval` while it
// stays hidden, and restores it when the window is shown. A window that starts hidden (in the tray) counts as
// hidden from now. UI thread.
void attach_memory_release(const std::shared_ptr<GtkWebWindow>& window,
                           std::chrono::milliseconds delay = hidden_release_delay,
                           std::chrono::milliseconds interval = hidden_release_interval);

}  // namespace fw::gtk
