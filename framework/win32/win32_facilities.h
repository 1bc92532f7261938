#pragma once
// Facilities of the Windows platform. Those not built yet say so in their error, so a caller reports a clear
// failure instead of a silent success.
#include <memory>

#include "framework/facilities.h"

namespace fw::win32 {

std::shared_ptr<UrlOpener> make_unavailable_url_opener();

}  // namespace fw::win32
