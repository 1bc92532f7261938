#include "framework/web/link_listener.h"

namespace fw {

// Registered on the window in the bubbling phase, so that the page's own handlers (on the document and below)
// decide first.
std::string link_click_listener(std::string_view own_page_test, std::string_view post_expression) {
    std::string script = R"JS((function () {
  if (!()JS";
    script += own_page_test;
    script += R"JS() || window.__nimboLinkListener) return;
  window.__nimboLinkListener = true;
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.target;
    if (start && start.nodeType !== 1) start = start.parentElement;
    var anchor = start && start.closest ? start.closest("a[href]") : null;
    if (!anchor) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(anchor.href, document.baseURI); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    ()JS";
    script += post_expression;
    script += R"JS()(JSON.stringify({ op: "opener:open-url", url: url.href }));
  }, false);
})();)JS";
    return script;
}

}  // namespace fw
