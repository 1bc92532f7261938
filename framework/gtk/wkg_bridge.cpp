// The page-to-host bridge of the application's own pages: the URL opener's link-click listener and the
// delivery of application events.
//
// `window.webkit.messageHandlers` is visible to every frame of every page, so a message proves nothing by
// itself: the host checks that the web view shows the application's own content, that the window may make the
// call, and that the URL is in the opener's scope.
#include <cstdio>

#include "framework/bridge_message.h"
#include "framework/dev_switches.h"
#include "framework/gtk/gtk_window.h"
#include "framework/guard.h"
#include "framework/link_listener.h"

namespace fw::gtk {

namespace {

constexpr const char* kChannel = "nimboHost";

// Application events for the application's own pages: `window.__nimboEvents.listen(name, fn)` returns a
// function that stops listening.
constexpr const char* kEventDispatcher = R"JS((function () {
  if (location.protocol !== "app:" || window.__nimboEvents) return;
  var listeners = {};
  window.__nimboEvents = Object.freeze({
    listen: function (name, fn) {
      (listeners[name] = listeners[name] || []).push(fn);
      return function () { listeners[name] = (listeners[name] || []).filter(function (f) { return f !== fn; }); };
    },
    dispatch: function (name, payload) {
      (listeners[name] || []).slice().forEach(function (fn) { try { fn(payload); } catch (e) { console.error(e); } });
    }
  });
})();)JS";

void add_page_script(WebKitUserContentManager* scripts, const char* source, bool all_frames) {
    WebKitUserScript* script = webkit_user_script_new(
        source, all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
}

// Kinds of rejected messages already logged; a page may post thousands of them.
RejectionLog& rejections() {
    static RejectionLog log;
    return log;
}

void reject(const std::string& kind) {
    if (rejections().first_time(kind))
        std::fprintf(stderr, "[bridge] dropped a page message (%s); later ones like it are dropped silently\n",
                     kind.c_str());
}

// The posted value's text, when it is a string: anything else (numbers, objects) is no message of ours.
std::optional<std::string> message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return std::nullopt;
    char* text = jsc_value_to_string(value);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

void handle_script_message(WebKitJavascriptResult* result, gpointer token) {
    auto window = live_window(token);
    if (!window) return;
    const auto& host = *window->host();
    // Every page and frame sees the channel; only the application's own content may use it.
    CallOrigin origin{window->label(), window->on_local_content()};
    if (!origin.local_content || !host.opener) return reject("not from the application's own content");
    auto text = message_text(result);
    if (!text) return reject("not a string");
    auto message = parse_bridge_message(*text);
    if (!message) return reject(message.error());
    if (!is_call_allowed(host.config->permissions, origin, message->operation)) return reject("not permitted");
    if (!is_url_in_opener_scope(host.config->permissions, message->url)) return reject("URL outside the scope");
    if (auto opened = host.opener->open_url(message->url); !opened)
        std::fprintf(stderr, "[opener] open url: %s\n", opened.error().c_str());
}

// The host world's channel: only the host's own scripts can post here, so a message needs no origin check, but it
// is still read as a bounded string.
constexpr const char* kHostWorldChannel = "nimboHostWorld";
constexpr std::size_t kMaxHostWorldMessage = 1024;

void handle_host_world_message(WebKitJavascriptResult* result, gpointer token) {
    auto window = live_window(token);
    if (!window || !window->handlers().on_host_script_message) return;
    auto text = message_text(result);
    if (!text || text->size() > kMaxHostWorldMessage) return reject("host world: not a short string");
    window->handlers().on_host_script_message(*text);
}

void on_host_world_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[bridge] host world message", [&] { handle_host_world_message(result, token); });
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[bridge] script message", [&] { handle_script_message(result, token); });
}

}  // namespace

void attach_bridge(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts) {
    if (!dev::script_left_out("event_dispatcher", false)) add_page_script(scripts, kEventDispatcher, false);
    bool host_world_channel = !dev::message_handlers_left_out() && !dev::startup_switch("no-host-world");
    if (window->handlers().on_host_script_message && host_world_channel) {
        connect_with_token(scripts, (std::string("script-message-received::") + kHostWorldChannel).c_str(),
                           G_CALLBACK(on_host_world_message), window);
        webkit_user_content_manager_register_script_message_handler_in_world(scripts, kHostWorldChannel,
                                                                             host_script_world);
    }
    const auto& wanted = window->host()->facilities;
    if (!wanted.url_opener || !wanted.intercept_links || dev::script_left_out("link_listener", false)) return;
    const std::string link_listener = link_click_listener(
        R"JS(location.protocol === "app:")JS",
        "function (text) { window.webkit.messageHandlers.nimboHost.postMessage(text); }");
    add_page_script(scripts, link_listener.c_str(), true);
    if (dev::message_handlers_left_out()) return;
    connect_with_token(scripts, (std::string("script-message-received::") + kChannel).c_str(),
                       G_CALLBACK(on_script_message), window);
    webkit_user_content_manager_register_script_message_handler(scripts, kChannel);
}

std::string page_event_script(std::string_view event, const std::string& payload_json) {
    // Both travel as JSON string literals; the page parses the payload itself.
    auto name = Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
    auto payload = Json(payload_json).dump(-1, ' ', false, Json::error_handler_t::replace);
    return "(function(){if(location.protocol===\"app:\"&&window.__nimboEvents)window.__nimboEvents.dispatch(" +
           name + ",JSON.parse(" + payload + "));})();";
}

}  // namespace fw::gtk
