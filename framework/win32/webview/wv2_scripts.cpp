#include "framework/win32/webview/wv2_scripts.h"

#include <nlohmann/json.hpp>

#include "framework/link_listener.h"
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
  var channel = Object.freeze({ postMessage: function (message) { post(prefix + message); } });
  var webkit = Object.freeze({ messageHandlers: Object.freeze({ nimboHostWorld: channel }) });
  var scope = new Proxy(window, {
    get: function (target, key) {
      if (key === 'webkit') return webkit;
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

// Application events for the own content's pages: `window.__nimboEvents.listen(name, fn)` returns a function
// that stops listening.
std::string event_dispatcher() {
    return R"JS((function () {
  if (location.origin !== )JS" +
           js_string(own_origin) + R"JS( || window.__nimboEvents) return;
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
}

// The opener's link clicks in the own content's pages.
std::string click_listener() {
    return link_click_listener(
        "location.origin === " + js_string(own_origin) + " && window.chrome && window.chrome.webview",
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
    scripts.push_back(top_frame_only(event_dispatcher()));
    if (intercept_links) scripts.push_back(click_listener());
    return scripts;
}

std::string page_event_script(std::string_view event, const std::string& payload_json) {
    return "(function(){if(location.origin===" + js_string(own_origin) + "&&window.__nimboEvents)" +
           "window.__nimboEvents.dispatch(" + js_string(event) + ",JSON.parse(" + js_string(payload_json) + "));})();";
}

}  // namespace fw::wv2
