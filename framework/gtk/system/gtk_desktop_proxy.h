#pragma once
// The desktop's proxy settings as GLib resolves them (GProxyResolver: the desktop's settings, a proxy
// auto-configuration script, the environment), the same answer the web view's network stack gets. Internal to
// the Linux backend; the updater asks it through framework/updater/transfer_proxy.h.
#include <string>
#include <vector>

#include "framework/result.h"

namespace fw::gtk {

// The proxies for `url`, best first, each "direct://" or "scheme://host:port". Safe on any thread.
Result<std::vector<std::string>> desktop_proxies(const std::string& url);

}  // namespace fw::gtk
