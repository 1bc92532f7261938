/*
 * Wires the tray base, the main window's set-up and the window events onto one builder, then
 * builds the application and enters its event loop. A failed build ends the process before the
 * loop starts.
 */
#include "service_base/shell_run.h"

#include <cstdio>
#include <cstdlib>

#include "service_base/cookie_store.h"
#include "service_base/main_window.h"
#include "tray_base/tray.h"
#include "tray_base/window_state.h"

namespace svc {

fw::Builder assemble_shell(const AppSpec& spec) {
    fw::Builder builder;
    tray::install_tray_base(builder);
    builder.notifications();
    // The callback holds its own copy of the spec, since it is stored in the builder, which
    // outlives this call's reference.
    builder.setup([spec](const fw::App& app) { return set_up_main_window(spec, app); });
    builder.on_window_event(
        [](const fw::App& app, fw::Window& window, const fw::WindowEvent& event) {
            tray::handle_window_event(app, window, event);
        });
    return builder;
}

void run_shell(AppSpec spec, fw::AppConfig config) {
    auto builder = assemble_shell(spec);
    auto application = builder.build(std::move(config));
    if (!application) {
        std::fprintf(stderr, "error while building the application: %s\n", application.error().c_str());
        std::fflush(stderr);
        std::exit(101);
    }
    application->run([](const fw::App& app, fw::RunEvent& event) {
        // Other run events are ignored here.
        if (event.kind == fw::RunEvent::Kind::exit_requested) handle_exit_request(app, event);
    });
}

}  // namespace svc
