// Installing updates on Windows comes with the Windows installer; until then an update is reported, verified and
// refused with this error, never half-applied.
#include "framework/updater/installer.h"

namespace fw::updater {

InstallFn platform_installer() {
    return [](const std::filesystem::path&) -> Result<> {
        return fail("install: installing updates is not available on Windows yet");
    };
}

}  // namespace fw::updater
