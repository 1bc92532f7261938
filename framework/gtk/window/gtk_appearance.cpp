// The desktop's dark preference: the settings portal's colour scheme where a portal runs, the toolkit's own
// settings otherwise. The answer is handed to GTK as well, which is what the web engine's "prefers-color-scheme"
// follows, so the application's own pages and the window agree with the desktop from the first frame.
#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "framework/desktop/appearance.h"
#include "framework/gtk/gtk_facilities.h"

namespace fw::gtk {

namespace {

// A portal is asked only when it already runs: starting one for a colour would cost the start its time.
constexpr int kPortalTimeoutMs = 1000;

GVariant* unwrap(GVariant* value) {
    // Read answers a variant in a variant; ReadOne answers the value's variant itself.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

std::optional<unsigned> portal_color_scheme() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    std::optional<unsigned> scheme;
    for (const char* method : {"ReadOne", "Read"}) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
            method, g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, kPortalTimeoutMs, nullptr, nullptr);
        if (!reply) continue;
        GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
        g_variant_unref(reply);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
        if (value) g_variant_unref(value);
        if (scheme) break;
    }
    g_object_unref(bus);
    return scheme;
}

class DesktopAppearance final : public Appearance {
public:
    explicit DesktopAppearance(bool dark) : dark_(dark) {}
    bool prefers_dark() override { return dark_; }

private:
    bool dark_;
};

}  // namespace

std::shared_ptr<Appearance> read_desktop_appearance() {
    AppearanceSources sources;
    sources.portal_color_scheme = portal_color_scheme();
    GtkSettings* settings = gtk_settings_get_default();
    if (settings) {
        gboolean prefer_dark = FALSE;
        gchar* theme = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
        sources.toolkit_prefers_dark = prefer_dark;
        sources.theme_name = theme ? theme : "";
        g_free(theme);
        if (const char* variant = g_getenv("GTK_THEME")) sources.theme_name = variant;
    }
    bool dark = prefers_dark(sources);
    // The engine reads the toolkit's "prefer dark" setting: a dark answer from any source, or a portal's explicit
    // light one, is put there.
    if (settings && (dark || sources.portal_color_scheme == 2u))
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    return std::make_shared<DesktopAppearance>(dark);
}

}  // namespace fw::gtk
