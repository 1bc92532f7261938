#pragma once
// The application handle: cheap to copy, shared ownership, usable from any thread.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/config.h"
#include "framework/facilities.h"
#include "framework/platform.h"
#include "framework/result.h"
#include "framework/tray.h"
#include "framework/window.h"

namespace fw {

using ListenerId = std::uint64_t;

struct AppCore;  // shared by every copy of the handle

class App {
public:
    App(std::shared_ptr<const AppConfig> config, std::shared_ptr<Platform> platform);

    bool post(std::function<void()> task) const;
    bool is_ui_thread() const;
    // Background work that must not hold up the caller (the async runtime of the program).
    void spawn(std::function<void()> task) const;

    Result<WindowPtr> create_window(const WindowOptions& options) const;
    WindowPtr window(std::string_view label) const;
    std::vector<WindowPtr> windows() const;
    Result<TrayPtr> create_tray(const TrayOptions& options) const;
    TrayPtr tray(std::string_view id) const;

    // Application events: delivered to every application-level listener and to the pages allowed to listen.
    Result<> emit(std::string_view event, const Json& payload) const;
    ListenerId listen(std::string event, std::function<void(const std::string& payload_json)> handler) const;
    void unlisten(ListenerId id) const;

    // Managed state, looked up by type. `manage` keeps the first value registered for a type.
    template <class T>
    bool manage(std::shared_ptr<T> value) const {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return std::static_pointer_cast<T>(find_erased(typeid(T)));
    }
    // A missing state is a programming error: the process aborts with a message naming the type.
    template <class T>
    T& state() const {
        auto found = try_state<T>();
        if (!found) missing_state(typeid(T).name());
        return *found;
    }

    void exit(int code) const;  // a request: the run-event hook may hold it back
    [[noreturn]] void restart() const;

    const AppConfig& config() const;
    const PackageInfo& package_info() const;
    const std::optional<Icon>& default_window_icon() const;
    // The per-user data folder: the platform's data root joined with the application identifier.
    Result<std::filesystem::path> data_dir() const;
    std::optional<std::filesystem::path> user_download_dir() const;
    std::vector<std::string> args() const;

    Platform& platform() const;

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> find_erased(std::type_index type) const;
    [[noreturn]] static void missing_state(const char* type_name);
    void deliver(std::string_view event, const std::string& payload) const;

    std::shared_ptr<AppCore> core_;
};

}  // namespace fw
