// The Notification API of a window's pages as desktop notifications: which origins may notify, and the engine's
// notifications handed on to the desktop (gtk_desktop_alerts.cpp).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/services/gtk_desktop_alerts.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"
#include "framework/web/origins.h"

namespace fw::gtk {

namespace {

std::string page_uri(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
}

struct Origins {
    std::vector<std::string> allowed;
};

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
    guarded("[notify] notification permissions", [&] {
        GList* allowed = nullptr;
        for (const auto& origin : static_cast<Origins*>(data)->allowed)
            allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
        webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
        g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    });
}

// The service's origins hold their grant from the start (on_initialize_permissions, on_query_permission), so a
// request can only come from an origin without one. It is refused at once, without a prompt: the request does not
// say which frame asked, and a frame of another site inside a service page must not borrow the page's grant.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    return guarded(
        "[notify] permission request",
        [&]() -> gboolean {
            if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;  // the engine's default
            webkit_permission_request_deny(request);
            return TRUE;
        },
        FALSE);
}

// What a page reads before it asks (Notification.permission, the Permissions API), answered for the asking
// frame's own origin: granted for the service's origins, denied for every other, so no page ever prompts.
gboolean on_query_permission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    return guarded(
        "[notify] permission state",
        [&]() -> gboolean {
            if (g_strcmp0(webkit_permission_state_query_get_name(query), "notifications") != 0) return FALSE;
            WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
            gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
            bool allowed = text && origin_listed(text, static_cast<Origins*>(data)->allowed);
            g_free(text);
            webkit_permission_state_query_finish(
                query, allowed ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
            return TRUE;
        },
        FALSE);
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer token) {
    guarded("[notify] page notification", [&] {
        auto window = live_window(token);
        if (!window) return;
        // The engine shows notifications of permitted origins only; a page elsewhere by now gets none either.
        if (!origin_listed(page_uri(view), window->notification_origins())) {
            std::fprintf(stderr, "[notify] a notification from a page that may not notify: dropped\n");
            return;
        }
        show_page_notification(window, notification, web_origin(page_uri(view)).value_or(""));
    });
    return TRUE;  // never the engine's own notification
}

// Reminders are timers in a page that is usually hidden in the tray. The engine aligns a hidden page's timers to
// one second, which keeps an alert on time and an idle page cheap; letting that alignment grow the longer the page
// stays hidden would make alerts late, so it is switched off whatever the engine's default.
void keep_hidden_timers_on_time(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottlingAutoIncreases") == 0)
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

void attach_page_notifications(const std::shared_ptr<GtkWebWindow>& window, WebKitWebContext* context) {
    auto* origins = new Origins{window->notification_origins()};
    // The service's origins are granted up front, so their pages read "granted" and never prompt: now, for a web
    // process that may have started with the view, and whenever the engine asks again for a new one.
    on_initialize_permissions(context, origins);
    g_signal_connect_data(
        context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions), origins,
        [](gpointer data, GClosure*) { delete static_cast<Origins*>(data); }, GConnectFlags{});
    g_signal_connect(window->web_view(), "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect_data(
        window->web_view(), "query-permission-state", G_CALLBACK(on_query_permission),
        new Origins{window->notification_origins()},
        [](gpointer data, GClosure*) { delete static_cast<Origins*>(data); }, GConnectFlags{});
    if (!dev::startup_switch("engine-features")) keep_hidden_timers_on_time(window->web_view());
    connect_with_token(window->web_view(), "show-notification", G_CALLBACK(on_show_notification), window);
}

}  // namespace fw::gtk
