#include "framework/win32/webview/wv2_scripts.h"

#include <nlohmann/json.hpp>

#include "framework/web/bridge_scripts.h"
#include "framework/win32/webview/wv2_webview.h"

namespace fw::wv2 {

namespace {

std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string top_frame_only(const std::string& source) {
    return "(function () {\nif (window.self !== window.top) return;\n" + source + "\n})();";
}

// The engine has no script world the pages cannot reach, so the host's own scripts run in the page's world and
// get their channel the one way a page cannot intercept: as the `window` parameter of a function made before any
// page script exists. The channel posts with a reference to the engine's postMessage taken at that moment and
// prefixes a secret made for this run; a page can post on the engine's channel itself, but without the secret its
// message is an ordinary page message. Everything else of `window` reaches the real window.
std::string host_world(const std::string& source, const std::string& secret) {
    return R"JS((function () {
  'use strict';
  if (!window.chrome || !window.chrome.webview) return;
  var engine = window.chrome.webview;
  var post = engine.postMessage.bind(engine);
  var bind = Function.prototype.call.bind(Function.prototype.bind);
  var read = Reflect.get;
  var prefix = )JS" +
           js_string(host_message_prefix(secret)) + R"JS(;
  var channel = )JS" +
           web::host_channel_object("function (message) { post(prefix + message); }") + R"JS(;
  var scope = new Proxy(window, {
    get: function (target, key) {
      if (key === )JS" +
           js_string(web::host_channel_name) + R"JS() return channel;
      var value = read(target, key);
      return typeof value === 'function' ? bind(value, target) : value;
    },
    set: function (target, key, value) { target[key] = value; return true; }
  });
  (function (window) {
)JS" + source +
           R"JS(
  })(scope);
})();)JS";
}

// The opener's link clicks in the own content's pages.
std::string click_listener() {
    return web::opener_click_script(own_content_origin, "window.chrome && window.chrome.webview",
                                    "function (text) { window.chrome.webview.postMessage(text); }");
}

}  // namespace

std::string host_message_prefix(const std::string& host_secret) { return "nimbo-host:" + host_secret + "\n"; }

std::vector<std::string> document_scripts(const WindowOptions& options, bool intercept_links,
                                          const std::string& host_secret) {
    std::vector<std::string> scripts;
    for (const auto& init : options.init_scripts) {
        std::string source = init.host_world ? host_world(init.source, host_secret) : init.source;
        scripts.push_back(init.all_frames ? source : top_frame_only(source));
    }
    scripts.push_back(top_frame_only(web::event_dispatcher_script(own_content_origin)));
    if (intercept_links) scripts.push_back(click_listener());
    return scripts;
}

std::string page_event_script(std::string_view event, const std::string& payload_json) {
    return web::page_event_script(own_content_origin, event, payload_json);
}

}  // namespace fw::wv2
