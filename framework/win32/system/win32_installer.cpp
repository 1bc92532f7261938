// Installing updates on Windows comes with the Windows installer; until then this program says it cannot replace
// itself, so an update is reported and nothing is downloaded, and an install that is asked for anyway is refused,
// never half-applied.
#include "framework/updater/installer.h"

namespace fw::updater {

namespace {

constexpr const char* kNotYet = "installing updates is not available on Windows yet";

}  // namespace

PlatformInstaller platform_installer() {
    return {.installable = []() -> Result<> { return fail(kNotYet); },
            .install = [](const std::filesystem::path&) -> Result<> { return fail(std::string("install: ") + kNotYet); }};
}

}  // namespace fw::updater
