(function () {
  // Collapses the service's own top toolbar. It is hidden, never removed: the page measures the toolbar's width to
  // lay out its buttons, and removing the element makes the page rebuild half a bar.
  'use strict';
  var STYLE_ID = 'nimbo-win-toolbar-hide';
  var css = '.skyos-toolbar-view,header.skyos-toolbar.app,header.skyos-toolbar,.sw-toolbar,' +
    'header.skyos-toolbar .toolbar-view,.skyos-toolbar-view .toolbar-view,[class*="skyos-toolbar"]' +
    '{position:absolute!important;top:0!important;left:0!important;width:100%!important;height:0!important;' +
    'min-height:0!important;max-height:0!important;margin:0!important;padding:0!important;border:0!important;' +
    'opacity:0!important;visibility:hidden!important;pointer-events:none!important;z-index:-1!important;}';

  function inject() {
    var el = document.getElementById(STYLE_ID);
    if (!el) {
      var parent = document.head || document.documentElement;
      if (!parent) return; // nothing parsed yet: the observer brings the sheet once the root appears
      el = document.createElement('style');
      el.id = STYLE_ID;
      parent.appendChild(el);
    }
    // Writing a style's text mutates the document even when the value is the same, and the observer below
    // watches the whole tree: an unconditional write would wake it on every frame and starve the renderer.
    if (el.textContent !== css) el.textContent = css;
  }

  inject();
  if (!window.__nimboBaseToolbarObserver) {
    var observer = new MutationObserver(function () {
      if (window.__nimboBaseToolbarPending) return;
      window.__nimboBaseToolbarPending = true;
      requestAnimationFrame(function () {
        window.__nimboBaseToolbarPending = false;
        inject();
      });
    });
    window.__nimboBaseToolbarObserver = observer;
    // Before the parser has made the root element, watch the document itself; that also sees the root arrive.
    observer.observe(document.documentElement || document, { childList: true, subtree: true });
  }
})()
