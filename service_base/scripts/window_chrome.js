(function () {
  // Draws the window's 28-pixel title bar into the page. The window is frameless, so this bar is the only title
  // bar the user sees. A button press reaches the host only by navigating to the reserved action path, which the
  // host cancels and turns into a window action; the page stays where it was.
  'use strict';

  // Document-creation scripts also run in subframes (the identity provider's sign-in frame among them), and those
  // must not show window controls.
  if (window.self !== window.top) return;
  if (window.__nimboWinChrome) return;
  window.__nimboWinChrome = true;

  var STYLE_ID = 'nimbo-win-chrome-style';
  var BAR_ID = 'nimbo-win-chrome';
  var ACTION_PATH = '/__nimbo_win_chrome__/';
  var THROTTLE_MS = 250;

  function rule(selector, declarations) {
    return selector + '{' + declarations + '}';
  }

  // The bar's layout assumes the service's toolbar takes no room; each script stands alone, so the rule is repeated.
  var css =
    rule('.skyos-toolbar-view,header.skyos-toolbar.app,header.skyos-toolbar,.sw-toolbar,' +
      'header.skyos-toolbar .toolbar-view,.skyos-toolbar-view .toolbar-view,[class*="skyos-toolbar"]',
      'position:absolute!important;top:0!important;left:0!important;width:100%!important;height:0!important;' +
      'min-height:0!important;max-height:0!important;margin:0!important;padding:0!important;border:0!important;' +
      'opacity:0!important;visibility:hidden!important;pointer-events:none!important;z-index:-1!important;') +
    rule('html', '--nimbo-win-chrome-h:28px;height:100%!important;overflow:hidden!important;') +
    // The bar's room is a transparent border, not padding; the transform makes body the containing block of the
    // page's fixed panes, so they start below the bar instead of being cut off at the bottom. A flat (2D) transform
    // does that as well as a 3D one, without the compositing the engine gives a 3D transform: on every page, the
    // loading page too, a window-sized layer (about 8 MiB of the web process) and a tenth of a second of its work
    // before the first frame.
    rule('body', 'height:100%!important;max-height:100%!important;margin:0!important;' +
      'border-top:var(--nimbo-win-chrome-h) solid transparent!important;box-sizing:border-box!important;' +
      'transform:translate(0,0)!important;overflow:hidden!important;') +
    // Panes sized with 100vh ignore the bar; capping them keeps controls pinned to the bottom reachable.
    rule('body > *', 'max-height:100%!important;box-sizing:border-box!important;') +
    rule('[style*="100vh"]', 'max-height:calc(100vh - var(--nimbo-win-chrome-h))!important;') +
    rule('#nimbo-win-chrome', 'position:fixed;top:0;left:0;right:0;height:var(--nimbo-win-chrome-h);' +
      'z-index:2147483646;display:flex;align-items:stretch;justify-content:flex-end;box-sizing:border-box;' +
      'pointer-events:none;background:#121212;color:#b3b3b3;border-bottom:1px solid rgba(255,255,255,0.08);' +
      'font-family:"Segoe UI",system-ui,sans-serif;') +
    // Only the filler drags the window: no-drag buttons nested inside a drag region are unreliable.
    rule('#nimbo-win-chrome .nimbo-win-chrome-drag',
      'flex:1 1 auto;min-width:0;pointer-events:auto;-webkit-app-region:drag;app-region:drag;') +
    rule('#nimbo-win-chrome .nimbo-win-chrome-controls', 'display:flex;align-items:stretch;flex:0 0 auto;' +
      'height:100%;pointer-events:auto;-webkit-app-region:no-drag;app-region:no-drag;') +
    '@media (prefers-color-scheme: light){#nimbo-win-chrome{background:#f5f5f7;color:#6e6e73;' +
      'border-bottom-color:rgba(0,0,0,0.08);}}' +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn', 'width:46px;border:0;background:transparent;color:inherit;' +
      'cursor:default;display:inline-flex;align-items:center;justify-content:center;padding:0;' +
      '-webkit-app-region:no-drag;app-region:no-drag;') +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn--refresh svg', 'width:12px;height:12px;') +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn:hover', 'background:rgba(255,255,255,0.08);color:#fff;') +
    '@media (prefers-color-scheme: light){#nimbo-win-chrome .nimbo-win-chrome-btn:hover' +
      '{background:rgba(0,0,0,0.06);color:#1d1d1f;}}' +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn--close:hover', 'background:#e5484d;color:#fff;') +
    rule('#nimbo-win-chrome svg', 'display:block;pointer-events:none;width:10px;height:10px;');

  var BUTTONS = [
    {
      action: 'refresh', label: 'Refresh', cls: 'nimbo-win-chrome-btn nimbo-win-chrome-btn--refresh',
      viewBox: '0 0 24 24',
      path: 'M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 ' +
        '7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 ' +
        '11h7V4l-2.35 2.35z'
    },
    { action: 'minimize', label: 'Minimize', cls: 'nimbo-win-chrome-btn', viewBox: '0 0 10 10', path: 'M1 5h8v1H1z' },
    {
      action: 'maximize', label: 'Maximize', cls: 'nimbo-win-chrome-btn', viewBox: '0 0 10 10',
      path: 'M1.5 1.5h7v7h-7zm1 1v5h5v-5z'
    },
    {
      action: 'close', label: 'Close', cls: 'nimbo-win-chrome-btn nimbo-win-chrome-btn--close', viewBox: '0 0 10 10',
      path: 'M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z'
    }
  ];
  var SVG_NS = 'http://www.w3.org/2000/svg';

  var lastTrigger = 0;

  function trigger(name) {
    // One click delivers pointerdown and click; the second falls inside the window and is dropped.
    var now = Date.now();
    if (now - lastTrigger < THROTTLE_MS) return;
    lastTrigger = now;
    try {
      var url = new URL(window.location.href);
      url.pathname = ACTION_PATH + name;
      url.search = '';
      url.hash = '';
      window.location.assign(url.href);
    } catch (e) {
      // The page stays as it is; there is nobody to tell.
    }
  }

  function button(spec) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = spec.cls;
    b.setAttribute('data-action', spec.action);
    b.title = spec.label;
    b.setAttribute('aria-label', spec.label);
    return b;
  }

  function icon(spec) {
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', spec.viewBox);
    var path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('fill', 'currentColor');
    path.setAttribute('d', spec.path);
    svg.appendChild(path);
    return svg;
  }

  function addIcons(controls) {
    var buttons = controls.children;
    for (var i = 0; i < buttons.length && i < BUTTONS.length; i++) {
      if (!buttons[i].firstChild) buttons[i].appendChild(icon(BUTTONS[i]));
    }
  }

  // The first SVG a web process draws costs it about a fifth of a second of set-up, which would hold back the
  // page's first frame (the loading page's above all). The buttons take their room at once and get their icons
  // once a frame has been drawn; a bar rebuilt after that gets them at once.
  var firstFrameDrawn = false;

  function iconsOnceAFrameIsDrawn() {
    function drawn() {
      firstFrameDrawn = true;
      var bar = document.getElementById(BAR_ID);
      var controls = bar && bar.querySelector('.nimbo-win-chrome-controls');
      if (controls) addIcons(controls);
    }
    if (typeof requestAnimationFrame !== 'function') return drawn();
    requestAnimationFrame(function () {
      requestAnimationFrame(drawn);
    });
  }

  function buildBar() {
    var root = document.createElement('div');
    root.id = BAR_ID;
    root.setAttribute('role', 'banner');
    root.setAttribute('aria-label', 'Window');
    var drag = document.createElement('div');
    drag.className = 'nimbo-win-chrome-drag';
    drag.setAttribute('aria-hidden', 'true');
    root.appendChild(drag);
    var controls = document.createElement('div');
    controls.className = 'nimbo-win-chrome-controls';
    for (var i = 0; i < BUTTONS.length; i++) controls.appendChild(button(BUTTONS[i]));
    root.appendChild(controls);
    if (firstFrameDrawn) addIcons(controls);

    // pointerdown is handled as well because the engine's drag-region hit-testing can swallow the click.
    function onPress(event) {
      if (typeof event.button === 'number' && event.button !== 0) return;
      var target = event.target;
      var el = target && target.closest ? target.closest('[data-action]') : null;
      if (!el || !root.contains(el)) return;
      event.preventDefault();
      event.stopPropagation();
      trigger(el.getAttribute('data-action'));
    }
    root.addEventListener('pointerdown', onPress, true);
    root.addEventListener('click', onPress, true);
    return root;
  }

  function ensureBar() {
    var style = document.getElementById(STYLE_ID);
    if (!style) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      style = document.createElement('style');
      style.id = STYLE_ID;
      parent.appendChild(style);
    }
    // Written only when it differs: the observer below watches the whole tree and must not wake itself.
    if (style.textContent !== css) style.textContent = css;
    if (document.getElementById(BAR_ID)) return;
    // On the root element, not in body: the transformed body would become the bar's containing block.
    var host = document.documentElement || document.body;
    if (host) host.appendChild(buildBar());
  }

  var scheduled = false;

  function boot() {
    ensureBar();
    iconsOnceAFrameIsDrawn();
    if (!window.__nimboWinChromeObserver && document.documentElement) {
      var observer = new MutationObserver(function () {
        if (scheduled) return;
        scheduled = true;
        // Pages that replace their content get the bar back within a frame, at most one repair per frame.
        requestAnimationFrame(function () {
          scheduled = false;
          ensureBar();
        });
      });
      window.__nimboWinChromeObserver = observer;
      observer.observe(document.documentElement, { childList: true, subtree: true });
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', boot);
  } else {
    boot();
  }
})()
