#pragma once
// Which proxy an update transfer goes through. The web view follows the desktop's proxy settings, so the updater
// does too: otherwise a user behind a proxy sees the pages load and every update check fail. The proxy
// environment variables still win over the desktop's settings, as they do for every other program that reads
// them (libcurl reads them itself when it is given no proxy).
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.h"

namespace fw::updater {

// The desktop's proxies for one URL, best first, each "direct://" or "scheme://[user:password@]host:port" (the
// form GLib's proxy resolver answers in; the Windows lookup answers in the same form).
using ProxyLookup = std::function<Result<std::vector<std::string>>(const std::string& url)>;
using EnvFn = std::function<const char*(const char* name)>;

// One candidate in libcurl's form: "" for a direct connection, the proxy URL for one libcurl can speak (http,
// https, socks4, socks4a, socks5, socks5h; GLib's "socks" becomes "socks5"), nothing for any other.
std::optional<std::string> curl_proxy(std::string_view candidate);

// True when a proxy environment variable that libcurl reads for an https transfer is set.
bool proxy_environment_set(const EnvFn& env);

// The proxy to hand to libcurl for `url`: "" when a proxy environment variable is set (libcurl then follows it),
// when there is no lookup, or when the desktop says to connect directly; otherwise the first candidate libcurl can
// speak. A lookup that fails is logged ("[updater] proxy settings: ...") and the transfer goes direct.
std::string transfer_proxy(const std::string& url, const ProxyLookup& desktop, const EnvFn& env = &std::getenv);

}  // namespace fw::updater
