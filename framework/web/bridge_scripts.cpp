#include "framework/web/bridge_scripts.h"

#include <nlohmann/json.hpp>

#include "framework/web/link_listener.h"

namespace fw::web {

namespace {

std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string host_channel_object(std::string_view post_function) {
    return "(function (send) { return Object.freeze({ post: function (text) { send(text); } }); })(" +
           std::string(post_function) + ")";
}

std::string event_dispatcher_script(const OwnOrigin& origin) {
    return R"JS((function () {
  if (!)JS" +
           own_page_test(origin) +
           R"JS( || window.__nimboEvents) return;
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

std::string page_event_script(const OwnOrigin& origin, std::string_view event, const std::string& payload_json) {
    return "(function(){if(" + own_page_test(origin) + "&&window.__nimboEvents)window.__nimboEvents.dispatch(" +
           js_string(event) + ",JSON.parse(" + js_string(payload_json) + "));})();";
}

std::string opener_click_script(const OwnOrigin& origin, std::string_view also_needed, std::string_view post_function) {
    return link_click_listener(own_page_test(origin) + " && (" + std::string(also_needed) + ")", post_function);
}

}  // namespace fw::web
