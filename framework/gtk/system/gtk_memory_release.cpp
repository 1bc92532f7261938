/*
 * Empties the engine's memory cache while a window is hidden and puts the cache model back when it
 * is shown. The window's show and hide signals share one Releaser: a hide arms a one-shot timer,
 * and each due timer runs a release and arms the next, until a show removes it. A timer carries
 * the hide period it was armed for and only a weak reference to the Releaser, so it never keeps
 * that alive. The release is asynchronous: the cache model changes at once, while the heap trim
 * and the callback wait for the engine's completion.
 */
#include "framework/gtk/system/gtk_memory_release.h"

#include <malloc.h>

#include <cstdio>

#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

// Carries the callback through the engine's C call: allocated in release_engine_memory, freed by
// the completion.
struct Cleared {
    std::function<void()> done;
};

// Takes ownership of `data` first, so it is freed on every path. A failed clear is only logged;
// the heap trim and `done` still run.
void on_memory_cache_cleared(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Cleared> cleared(static_cast<Cleared*>(data));
    GError* error = nullptr;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
        std::fprintf(stderr, "[webview] trim the memory cache: %s\n", error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
    guarded("[webview] memory released", [&] {
        // What the engine's bookkeeping for the cleared caches left free in this process goes back to the system.
        malloc_trim(0);
        // `done` is empty by default, and calling an empty std::function throws.
        if (cleared->done) cleared->done();
    });
}

// One window's hide periods. Owned by the window's signal connections, so it goes with the window; its timer
// holds only a weak reference.
struct Releaser {
    WindowToken window;
    std::chrono::milliseconds delay, interval;
    HiddenRelease state;
    EngineMemory memory;
    // 0 means no timer is armed; GLib's source ids are never 0.
    guint timer = 0;

    ~Releaser() {
        if (timer) g_source_remove(timer);
    }
};

struct TimerData {
    std::weak_ptr<Releaser> releaser;
    unsigned period;
};

gboolean on_release_due(gpointer data) {
    guarded("[webview] hidden window", [&] {
        auto* timer = static_cast<TimerData*>(data);
        auto releaser = timer->releaser.lock();
        if (!releaser) return;
        // This source ends when the callback returns, so its id is forgotten before any early
        // return; g_source_remove must not be given a finished id.
        releaser->timer = 0;
        auto window = releaser->window.lock();
        bool first = !releaser->state.released;
        if (!window || !window->alive() || !hidden_release_due(releaser->state, timer->period)) return;
        // Said once per hide: the repeats while the window stays hidden would fill the log of a day in the tray.
        if (first)
            std::fprintf(stderr, "[webview] window %s hidden for %.1f s: releasing the engine's memory\n",
                         window->label().c_str(), std::chrono::duration<double>(releaser->delay).count());
        release_engine_memory(window->web_context(), releaser->memory);
        // The repeat is a new source because its wait differs from the first one. It keeps the
        // same period, and the shared pointer becomes a weak one inside TimerData.
        releaser->timer = g_timeout_add_full(G_PRIORITY_LOW, guint(releaser->interval.count()), on_release_due,
                                             new TimerData{releaser, timer->period},
                                             [](gpointer data) { delete static_cast<TimerData*>(data); });
    });
    return G_SOURCE_REMOVE;
}

// `self` owns the same object as `releaser`; it is needed to make the timer's weak reference. With
// no period from the state, no timer is touched.
void on_hidden(Releaser& releaser, const std::shared_ptr<Releaser>& self) {
    auto period = hidden_release_on_hide(releaser.state);
    if (!period) return;
    if (releaser.timer) g_source_remove(std::exchange(releaser.timer, 0));
    releaser.timer =
        g_timeout_add_full(G_PRIORITY_LOW, guint(releaser.delay.count()), on_release_due, new TimerData{self, *period},
                           [](gpointer data) { delete static_cast<TimerData*>(data); });
}

// Stops the pending timer before anything else. A cache clear already under way is not cancelled:
// its completion still trims the heap and runs its callback.
void on_shown(Releaser& releaser) {
    if (releaser.timer) g_source_remove(std::exchange(releaser.timer, 0));
    if (!hidden_release_on_show(releaser.state)) return;
    auto window = releaser.window.lock();
    if (window && window->alive()) restore_engine_memory(window->web_context(), releaser.memory);
}

using SharedReleaser = std::shared_ptr<Releaser>;

// One handler serves both signals by reading the widget's visibility, which GTK has already
// updated when the handler runs.
void on_visibility_signal(GtkWidget* widget, gpointer data) {
    guarded("[webview] window visibility", [&] {
        auto& releaser = *static_cast<SharedReleaser*>(data);
        if (gtk_widget_get_visible(widget))
            on_shown(*releaser);
        else
            on_hidden(*releaser, releaser);
    });
}

}  // namespace

void release_engine_memory(WebKitWebContext* context, EngineMemory& memory, std::function<void()> done) {
    // Kept only by the first release: on a repeat the context already has the small model, and
    // keeping that would lose the one to put back.
    if (!memory.kept_cache_model) memory.kept_cache_model = webkit_web_context_get_cache_model(context);
    // The smallest cache model keeps the memory cache near empty while the window is hidden, instead of letting
    // the page's timers and polls fill it again.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, on_memory_cache_cleared,
                                      new Cleared{std::move(done)});
}

void restore_engine_memory(WebKitWebContext* context, EngineMemory& memory) {
    if (!memory.kept_cache_model) return;
    // Emptying the kept value makes a second restore do nothing and lets the next release keep the
    // model afresh.
    webkit_web_context_set_cache_model(context, *std::exchange(memory.kept_cache_model, std::nullopt));
}

void attach_memory_release(const std::shared_ptr<GtkWebWindow>& window, std::chrono::milliseconds delay,
                           std::chrono::milliseconds interval) {
    auto releaser = std::make_shared<Releaser>();
    releaser->window = window;
    releaser->delay = delay;
    releaser->interval = interval;
    // Each connection owns its own heap copy of the shared pointer, deleted with the connection;
    // the Releaser goes with the last of them.
    for (const char* signal : {"show", "hide"})
        g_signal_connect_data(
            window->gtk_window(), signal, G_CALLBACK(on_visibility_signal), new SharedReleaser(releaser),
            [](gpointer data, GClosure*) { delete static_cast<SharedReleaser*>(data); }, GConnectFlags{});
    if (!gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) on_hidden(*releaser, releaser);
}

}  // namespace fw::gtk
