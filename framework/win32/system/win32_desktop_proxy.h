#pragma once
// The user's proxy settings on Windows for the updater's transfers (framework/updater/transfer_proxy.h): the
// settings the system's own HTTP stack and the web view follow, read through WinHTTP.
#include <string>
#include <vector>

#include "framework/result.h"

namespace fw::win32 {

// The proxies for `url`, best first, each "direct://" or "scheme://host:port". Safe on any thread.
Result<std::vector<std::string>> desktop_proxies(const std::string& url);

}  // namespace fw::win32
