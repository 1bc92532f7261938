/*
 * Collects facility requests and callbacks through chained setters, then turns them into a
 * runnable application. Building creates the platform, wraps it with the configuration in an App
 * handle and initialises it with the requested facilities. Each callback that was set is then
 * bound to that handle as a platform hook. The hooks stay in the Application until run passes them
 * to the platform, so none of them can be called during init.
 */
#include "framework/builder.h"

namespace fw {

Builder& Builder::url_opener(bool intercept_links) {
    facilities_.url_opener = true;
    facilities_.intercept_links = intercept_links;
    return *this;
}

Builder& Builder::single_instance(SecondInstanceFn on_second_launch) {
    facilities_.single_instance = true;
    second_instance_ = std::move(on_second_launch);
    return *this;
}

Builder& Builder::autostart(std::vector<std::string> launch_args) {
    facilities_.autostart = true;
    facilities_.autostart_args = std::move(launch_args);
    return *this;
}

Builder& Builder::updater() {
    facilities_.updater = true;
    return *this;
}

Builder& Builder::notifications() {
    facilities_.notifications = true;
    return *this;
}

Builder& Builder::on_page_load(PageLoadFn hook) {
    page_load_ = std::move(hook);
    return *this;
}

Builder& Builder::setup(SetupFn callback) {
    setup_ = std::move(callback);
    return *this;
}

Builder& Builder::on_window_event(WindowEventFn handler) {
    window_event_ = std::move(handler);
    return *this;
}

Result<Application> Builder::build(AppConfig config) {
    // The platform is made first because the next line moves the configuration away.
    auto platform = make_platform(config);
    return build_with(std::move(config), std::move(platform));
}

Result<Application> Builder::build_with(AppConfig config, std::unique_ptr<Platform> platform) {
    if (!platform) return fail("no platform");
    std::shared_ptr<Platform> shared = std::move(platform);
    App app(std::make_shared<const AppConfig>(std::move(config)), shared);
    if (auto started = shared->init(app, facilities_); !started) return fail(started.error());

    // The hooks hold the handle; the platform lives as long as the process, so the cycle is harmless.
    PlatformHooks hooks;
    // The callbacks are copied, not moved, so the builder keeps them. One that was never set
    // leaves its hook empty.
    if (setup_) hooks.setup = [app, fn = setup_]() { return fn(app); };
    if (page_load_)
        hooks.page_load = [app, fn = page_load_](Window& window, const std::string& url, PageLoadKind kind) {
            fn(app, window, url, kind);
        };
    if (window_event_)
        hooks.window_event = [app, fn = window_event_](Window& window, const WindowEvent& event) {
            fn(app, window, event);
        };
    if (second_instance_)
        hooks.second_instance = [app, fn = second_instance_](std::vector<std::string> args, std::string cwd) {
            fn(app, std::move(args), std::move(cwd));
        };
    return Application(std::move(app), std::move(hooks));
}

void Application::run(std::function<void(const App&, RunEvent&)> on_run_event) {
    // The handle is captured by value, so the hook does not depend on this object. The hooks are
    // moved out on the next line, so run can be called only once.
    if (on_run_event) hooks_.run_event = [app = app_, fn = std::move(on_run_event)](RunEvent& event) { fn(app, event); };
    app_.platform().run(std::move(hooks_));
    std::abort();  // the platform ends the process itself
}

}  // namespace fw
