#pragma once
// Assembles the application: facilities, hooks, the set-up callback, then build and run.
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"

namespace fw {

class Application {
public:
    explicit Application(App app, PlatformHooks hooks) : app_(std::move(app)), hooks_(std::move(hooks)) {}
    const App& handle() const { return app_; }
    // Runs the event loop on the main thread; never returns.
    [[noreturn]] void run(std::function<void(const App&, RunEvent&)> on_run_event);

private:
    App app_;
    PlatformHooks hooks_;
};

class Builder {
public:
    using SetupFn = std::function<Result<>(const App&)>;
    using PageLoadFn = std::function<void(const App&, Window&, const std::string& url, PageLoadKind)>;
    using WindowEventFn = std::function<void(const App&, Window&, const WindowEvent&)>;
    using SecondInstanceFn = std::function<void(const App&, std::vector<std::string> args, std::string cwd)>;

    Builder& url_opener(bool intercept_links);
    Builder& single_instance(SecondInstanceFn on_second_launch);
    Builder& autostart(std::vector<std::string> launch_args);
    Builder& updater();
    Builder& notifications();
    Builder& on_page_load(PageLoadFn hook);  // replaces an earlier hook
    Builder& setup(SetupFn callback);
    Builder& on_window_event(WindowEventFn handler);

    // Builds with the platform of this build; a second instance ends in here (exit code 0).
    Result<Application> build(AppConfig config);
    // The same with a given platform (tests).
    Result<Application> build_with(AppConfig config, std::unique_ptr<Platform> platform);

    const FacilityRequest& facilities() const { return facilities_; }

private:
    FacilityRequest facilities_;
    SecondInstanceFn second_instance_;
    PageLoadFn page_load_;
    SetupFn setup_;
    WindowEventFn window_event_;
};

}  // namespace fw
