#include "framework/app.h"

#include <atomic>
#include <cstdio>

#include "framework/guard.h"
#include "framework/system/detached_thread.h"

namespace fw {

namespace {

struct Listener {
    ListenerId id;
    std::string event;
    std::function<void(const std::string&)> handler;
};

}  // namespace

// config and platform are set in the App constructor and not reassigned afterwards, so they are
// read without a lock. state_lock guards states, and listener_lock guards listeners.
struct AppCore {
    std::shared_ptr<const AppConfig> config;
    std::shared_ptr<Platform> platform;

    std::mutex state_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

    std::mutex listener_lock;
    std::vector<std::shared_ptr<const Listener>> listeners;
    std::atomic<ListenerId> next_listener{1};
};

App::App(std::shared_ptr<const AppConfig> config, std::shared_ptr<Platform> platform)
    : core_(std::make_shared<AppCore>()) {
    core_->config = std::move(config);
    core_->platform = std::move(platform);
}

bool App::post(std::function<void()> task) const { return core_->platform->post(std::move(task)); }
bool App::is_ui_thread() const { return core_->platform->is_ui_thread(); }

void App::spawn(std::function<void()> task) const {
    // If no thread can be started, the task is dropped and the caller learns nothing beyond the
    // line on stderr.
    if (!start_detached_thread("", [task = std::move(task)] { guarded("[nimbo] background task", task); }))
        std::fprintf(stderr, "[nimbo] spawn: the system gave no thread\n");
}

Result<WindowPtr> App::create_window(const WindowOptions& options) const {
    return core_->platform->create_window(options);
}
WindowPtr App::window(std::string_view label) const { return core_->platform->window(label); }
std::vector<WindowPtr> App::windows() const { return core_->platform->windows(); }
Result<TrayPtr> App::create_tray(const TrayOptions& options) const { return core_->platform->create_tray(options); }
TrayPtr App::tray(std::string_view id) const { return core_->platform->tray(id); }

Result<> App::emit(std::string_view event, const Json& payload) const {
    std::string text;
    try {
        // dump throws on a string that is not valid UTF-8. Converting before any delivery means
        // that a bad payload reaches neither listeners nor pages.
        text = payload.dump();
    } catch (const Json::exception& error) {
        return fail(std::string("emit: ") + error.what());
    }
    deliver(event, text);
    core_->platform->emit_to_pages(event, text);
    return {};
}

void App::deliver(std::string_view event, const std::string& payload) const {
    // Handlers run without the listener lock held, so a handler may listen or unlisten.
    std::vector<std::shared_ptr<const Listener>> matching;
    {
        std::lock_guard lock(core_->listener_lock);
        for (const auto& listener : core_->listeners)
            if (listener->event == event) matching.push_back(listener);
    }
    // The copied pointers keep each listener alive, so one that is removed during this loop still
    // gets the current event. One that is added during it waits for the next.
    for (const auto& listener : matching) listener->handler(payload);
}

ListenerId App::listen(std::string event, std::function<void(const std::string&)> handler) const {
    // The id is taken outside the lock, so two threads may store their listeners out of number
    // order. This does no harm, as unlisten searches by value.
    auto id = core_->next_listener.fetch_add(1);
    std::lock_guard lock(core_->listener_lock);
    core_->listeners.push_back(std::make_shared<const Listener>(Listener{id, std::move(event), std::move(handler)}));
    return id;
}

void App::unlisten(ListenerId id) const {
    std::lock_guard lock(core_->listener_lock);
    // An unknown or already removed id matches nothing and is ignored.
    std::erase_if(core_->listeners, [id](const auto& listener) { return listener->id == id; });
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(core_->state_lock);
    // emplace leaves an existing entry alone and returns false in second, which tells the caller
    // that the type was already registered.
    return core_->states.emplace(type, std::move(value)).second;
}

// Entries are never removed or replaced. App::state depends on this: it returns a plain reference
// after its own shared pointer is gone, and the map keeps the object alive.
std::shared_ptr<void> App::find_erased(std::type_index type) const {
    std::lock_guard lock(core_->state_lock);
    auto found = core_->states.find(type);
    return found == core_->states.end() ? nullptr : found->second;
}

void App::missing_state(const char* type_name) {
    std::fprintf(stderr, "state not managed for type %s: register it before use\n", type_name);
    std::fflush(stderr);
    std::abort();
}

void App::exit(int code) const { core_->platform->request_exit(code); }
void App::restart() const {
    core_->platform->restart();
    std::abort();  // a platform restart replaces the process
}

const AppConfig& App::config() const { return *core_->config; }
const PackageInfo& App::package_info() const { return core_->config->package; }
const std::optional<Icon>& App::default_window_icon() const { return core_->config->default_window_icon; }

Result<std::filesystem::path> App::data_dir() const {
    auto root = core_->platform->user_data_root();
    if (!root) return fail(root.error());
    // Joining an empty identifier would give the data root itself, and the application's files
    // would land outside a folder of their own.
    if (core_->config->identifier.empty()) return fail("no application identifier");
    return *root / core_->config->identifier;
}

std::optional<std::filesystem::path> App::user_download_dir() const { return core_->platform->user_download_dir(); }
std::vector<std::string> App::args() const { return core_->platform->args(); }
Platform& App::platform() const { return *core_->platform; }

}  // namespace fw
