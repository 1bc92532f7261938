#include "framework/gtk/system/gtk_desktop_proxy.h"

#include <gio/gio.h>

#include <memory>

namespace fw::gtk {

Result<std::vector<std::string>> desktop_proxies(const std::string& url) {
    // The default resolver is a process-wide singleton owned by GLib: not to be unreferenced.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    if (!resolver) return fail("no proxy resolver");
    GError* error = nullptr;
    gchar** found = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (!found) {
        std::string text = error && error->message ? error->message : "the proxy lookup failed";
        g_clear_error(&error);
        return fail(text);
    }
    std::unique_ptr<gchar*, decltype(&g_strfreev)> owned(found, g_strfreev);
    std::vector<std::string> proxies;
    for (gchar** entry = found; *entry; ++entry) proxies.emplace_back(*entry);
    return proxies;
}

}  // namespace fw::gtk
