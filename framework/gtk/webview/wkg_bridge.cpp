// The engine's side of the page bridge: how a page's message arrives and how the bridge's scripts get into the
// pages. The checks themselves are the portable core's (framework/web/page_bridge.h).
//
// `window.webkit.messageHandlers` is visible to every frame of every page, so the page channel's messages go
// through every check there. The host world's channel is registered in the host's own script world, which no
// page script can reach; its scripts see it under the program's own name (`window.__nimboHost`).
#include "framework/dev/dev_switches.h"
#include "framework/gtk/window/gtk_window.h"
#include "framework/guard.h"
#include "framework/web/bridge_scripts.h"
#include "framework/web/page_bridge.h"

namespace fw::gtk {

namespace {

constexpr const char* kChannel = "nimboHost";
constexpr const char* kHostWorldChannel = "nimboHostWorld";

void add_page_script(WebKitUserContentManager* scripts, const char* source, bool all_frames,
                     const char* world = nullptr) {
    auto frames = all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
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

// The engine does not say which frame posted, so the source is the view's own address: a frame of the own
// content shows only what the own content put there, and no other page may frame it.
void handle_script_message(WebKitJavascriptResult* result, gpointer token) {
    auto window = live_window(token);
    if (!window) return;
    const auto& host = *window->host();
    const char* shown = window->web_view() ? webkit_web_view_get_uri(window->web_view()) : nullptr;
    auto text = message_text(result);
    web::BridgeWindow bridge{own_origin, window->label(), &host.config->permissions, host.opener.get()};
    web::receive_page_message(bridge,
                              {shown ? shown : "", text ? std::optional<std::string_view>(*text) : std::nullopt});
}

void handle_host_world_message(WebKitJavascriptResult* result, gpointer token) {
    auto window = live_window(token);
    if (!window) return;
    auto text = message_text(result);
    web::receive_host_world_message(window->handlers().on_host_script_message,
                                    text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void on_host_world_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[bridge] host world message", [&] { handle_host_world_message(result, token); });
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer token) {
    guarded("[bridge] script message", [&] { handle_script_message(result, token); });
}

bool host_world_channel_wanted(const GtkWebWindow& window) {
    return window.handlers().on_host_script_message && !dev::message_handlers_left_out() &&
           !dev::startup_switch("no-host-world");
}

}  // namespace

void attach_host_world_channel(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts) {
    if (!host_world_channel_wanted(*window)) return;
    // Defined once per document in the host world, before any of the window's scripts runs there.
    const std::string name(web::host_channel_name);
    const std::string start =
        "(function () {\n  if (window." + name + ") return;\n  var handler = " + "window.webkit.messageHandlers." +
        kHostWorldChannel + ";\n" + "  Object.defineProperty(window, \"" + name +
        "\", { value: " + web::host_channel_object("handler.postMessage.bind(handler)") + " });\n})();";
    add_page_script(scripts, start.c_str(), true, host_script_world);
}

void attach_bridge(const std::shared_ptr<GtkWebWindow>& window, WebKitUserContentManager* scripts) {
    if (!dev::script_left_out("event_dispatcher", false))
        add_page_script(scripts, web::event_dispatcher_script(own_origin).c_str(), false);
    if (host_world_channel_wanted(*window)) {
        connect_with_token(scripts, (std::string("script-message-received::") + kHostWorldChannel).c_str(),
                           G_CALLBACK(on_host_world_message), window);
        webkit_user_content_manager_register_script_message_handler_in_world(scripts, kHostWorldChannel,
                                                                             host_script_world);
    }
    const auto& wanted = window->host()->facilities;
    if (!wanted.url_opener || !wanted.intercept_links || dev::script_left_out("link_listener", false)) return;
    const std::string link_listener = web::opener_click_script(
        own_origin, "true", "function (text) { window.webkit.messageHandlers.nimboHost.postMessage(text); }");
    add_page_script(scripts, link_listener.c_str(), true);
    if (dev::message_handlers_left_out()) return;
    connect_with_token(scripts, (std::string("script-message-received::") + kChannel).c_str(),
                       G_CALLBACK(on_script_message), window);
    webkit_user_content_manager_register_script_message_handler(scripts, kChannel);
}

std::string page_event_script(std::string_view event, const std::string& payload_json) {
    return web::page_event_script(own_origin, event, payload_json);
}

}  // namespace fw::gtk
