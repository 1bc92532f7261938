// The web view: its own context and profile, document-start scripts, and the navigation and load events.
#include <cstdio>
#include <filesystem>

#include "framework/dev/dev_switches.h"
#include "framework/gtk/webview/wkg_context_menu.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"

namespace fw::gtk {

namespace {

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    while (g_ascii_isspace(*disposition)) ++disposition;
    return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

bool should_download(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* mime = webkit_uri_response_get_mime_type(response);
    if (mime && g_ascii_strcasecmp(mime, "application/octet-stream") == 0) return true;
    if (is_attachment(response)) return true;
    return !webkit_response_policy_decision_is_mime_type_supported(decision);
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer token) {
    auto window = live_window(token);
    if (!window) return FALSE;
    const auto& handlers = window->handlers();
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        auto url = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
        if (!window->may_load_own_content(url, view) || (handlers.on_navigation && !handlers.on_navigation(url))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        auto url = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
        webkit_policy_decision_ignore(decision);
        window->note_new_window_decision(url);
        if (handlers.on_new_window) handlers.on_new_window(url);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!should_download(response)) return FALSE;
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer token) {
    auto decided = guarded(
        "[webview] policy decision",
        [&] { return std::optional<gboolean>(decide_policy(view, decision, type, token)); },
        std::optional<gboolean>());
    if (decided) return *decided;
    // The handler failed before it could decide: nothing it did not approve goes ahead.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open() and _blank links: no window is ever created; the handler decides where the URL goes.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer token) {
    guarded("[webview] new window", [&] {
        auto window = live_window(token);
        if (!window) return;
        auto url = request_uri(action);
        if (!window->consume_new_window_decision(url) && window->handlers().on_new_window)
            window->handlers().on_new_window(url);
    });
    return nullptr;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer token) {
    auto window = live_window(token);
    if (!window) return;
    // The loading page's view reports its loads to the handlers like the window's own (the window is shown at the
    // first page's load end), but what the window's address and cover follow is the window's view.
    bool own_view = view == window->web_view();
    if (own_view && event == WEBKIT_LOAD_COMMITTED) window->cover_committed();
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    auto kind = event == WEBKIT_LOAD_STARTED ? PageLoadKind::started : PageLoadKind::finished;
    if (own_view) window->note_shown_url();
    if (url.starts_with("https:") || url.starts_with("http:"))
        dev::startup_mark(kind == PageLoadKind::started ? "web page load started" : "web page load finished");
    else if (!own_view && kind == PageLoadKind::finished)
        dev::startup_mark("first page loaded");
    if (window->handlers().on_page_load) window->handlers().on_page_load(*window, url, kind);
    // The handler may have destroyed the window.
    if (window->alive() && window->host()->hooks.page_load) window->host()->hooks.page_load(*window, url, kind);
    if (own_view && window->alive() && kind == PageLoadKind::finished) window->cover_load_ended();
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer token) {
    guarded("[webview] load changed", [&] { load_changed(view, event, token); });
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer token) {
    guarded("[webview] uri changed", [&] {
        if (auto window = live_window(token)) window->note_shown_url();
    });
}

// Scheme, host and path: a query or fragment may carry a one-time sign-in code, which no log line may hold.
std::string without_query(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return "(no address)";
    std::string text = std::string(g_uri_get_scheme(parsed)) + "://" + (g_uri_get_host(parsed) ?: "") +
                       g_uri_get_path(parsed);
    g_uri_unref(parsed);
    return text;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    return guarded(
        "[webview] load failed",
        [&]() -> gboolean {
            // A download, or a navigation that replaced the load, interrupts it: that is no failure.
            bool interrupted = g_error_matches(error, WEBKIT_POLICY_ERROR,
                                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
            if (interrupted || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
                return TRUE;
            // The network stack also reports a connection it gave up on as cancelled. The engine would replace
            // the page on screen (the loading page, or the service's last page) with its error page reading
            // "Operation was cancelled": a cancelled load leaves the page as it was, and the line says why.
            // With an offline page, that page takes over (it retries by itself).
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                std::fprintf(stderr, "[webview] page load cancelled: %s\n", without_query(uri).c_str());
                return !has_offline_page(view);
            }
            std::fprintf(stderr, "[webview] page load failed: %s\n", error->message);
            return FALSE;
        },
        FALSE);
}

}  // namespace

Result<WebKitWebContext*> make_web_context(const WindowOptions& options) {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.data_directory) {
        // WebKit wants absolute folders: a relative one would follow the working folder of each helper process.
        std::error_code error;
        auto base = std::filesystem::absolute(*options.data_directory, error);
        if (error) return fail("data directory: " + error.message());
        auto cache = base / "cache";
        data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                               cache.c_str(), nullptr);
        WebKitWebContext* context =
            dev::startup_switch("process-swap")
                ? WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "process-swap-on-cross-site-navigation-enabled", TRUE, nullptr))
                : webkit_web_context_new_with_website_data_manager(data);
        auto cookie_file = base / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_object_unref(data);
        if (dev::startup_switch("early-spelling")) enable_spell_checking(context);
        if (dev::startup_switch("document-cache"))
            webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        return context;
    }
    // No profile folder asked for: keep nothing on disk rather than share the engine's default profile.
    data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    return context;
}

WebKitWebView* make_web_view(const std::shared_ptr<GtkWebWindow>& window, WebKitWebContext* context,
                             const WindowOptions& options) {
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    attach_host_world_channel(window, scripts);
    for (const auto& init : options.init_scripts) {
        auto frames = init.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        WebKitUserScript* script =
            init.host_world ? webkit_user_script_new_for_world(init.source.c_str(), frames,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                               host_script_world, nullptr, nullptr)
                            : webkit_user_script_new(init.source.c_str(), frames,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }
    attach_bridge(window, scripts);
    if (options.url_is_loading_page) attach_first_paint(window, scripts);
    load_spelling_on_first_edit(context, scripts);
    warm_up_origins(context, scripts, options.warm_urls);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
    g_object_unref(scripts);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!options.user_agent.empty() && !dev::startup_switch("engine-user-agent"))
        webkit_settings_set_user_agent(settings, options.user_agent.c_str());
    if (dev::startup_switch("no-page-cache")) webkit_settings_set_enable_page_cache(settings, FALSE);

    connect_with_token(view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    connect_with_token(view, "create", G_CALLBACK(on_create), window);
    connect_with_token(view, "load-changed", G_CALLBACK(on_load_changed), window);
    connect_with_token(view, "notify::uri", G_CALLBACK(on_uri_changed), window);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    attach_context_menu(view, options.developer_tools);
    watch_web_process(window, view);
    return view;
}

WebKitWebView* make_loading_view(const std::shared_ptr<GtkWebWindow>& window, WebKitWebView* related,
                                 const WindowOptions& options) {
    // Related: one web process for both views, which a second process's start (about 400 ms and its memory)
    // would cost otherwise. The same scripts: the page's title bar and its presses.
    // Settings of its own, drawn without the engine's compositor: while both pages are drawn, a second compositor
    // in the web process would hold its own buffers, and the one static page needs none.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, webkit_settings_get_user_agent(webkit_web_view_get_settings(related)));
    if (!dev::startup_switch("composited-loading-page"))
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                              webkit_web_view_get_user_content_manager(related), "settings", settings,
                                              nullptr));
    g_object_unref(settings);
    // The loading page's own navigations (a press of the title bar's buttons) are decided as the window's view's.
    connect_with_token(view, "decide-policy", G_CALLBACK(on_decide_policy), window);
    connect_with_token(view, "create", G_CALLBACK(on_create), window);
    connect_with_token(view, "load-changed", G_CALLBACK(on_load_changed), window);
    connect_with_token(view, "notify::uri", G_CALLBACK(on_uri_changed), window);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    attach_context_menu(view, options.developer_tools);
    return view;
}

}  // namespace fw::gtk
