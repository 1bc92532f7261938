#pragma once
#include <functional>

#include "app/app_config.h"

namespace app {

using ConfigBuilder = std::function<AppConfig()>;

// Builds the configuration on its own 8 MiB thread, then hands the product to the service shell, which owns the
// process from then on. A builder that fails ends the process with exit code 101 before anything else exists.
[[noreturn]] void run(const ConfigBuilder& build = build_app_config);

}  // namespace app
