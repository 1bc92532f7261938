#pragma once
#include "framework/builder.h"
#include "service_base/app_spec.h"

namespace svc {

// Assembles the application on the framework's builder, in the order the tray shell and the service shell
// expect, without building it (tests inspect the result).
fw::Builder assemble_shell(const AppSpec& spec);

// The service shell's entry: builds the application and runs the event loop until the process ends.
[[noreturn]] void run_shell(AppSpec spec, fw::AppConfig config);

}  // namespace svc
