(function () {
  // Draws the window's 28-pixel title bar into the page. The window is frameless, so this bar is the only title
  // bar the user sees. A button press reaches the host only by navigating to the reserved action path, which the
  // host cancels and turns into a window action; the page stays where it was.
  //
  // This script runs in the host's own script world, which shares the page's document but none of its script
  // objects: it inserts the bar itself and keeps its own record of which node is which button. A press counts only
  // when it is a real press (not a script's event) on one of those very nodes, where this script's style puts that
  // button; the action is the one recorded for the node. Nothing a page can copy or change (an element with the
  // bar's id, a rewritten data-action, a button moved elsewhere) makes a press of the bar. Each press is also
  // reported on the host world's channel, and the host carries out an action only right after a press of it.
  'use strict';

  // Document-creation scripts also run in subframes (the identity provider's sign-in frame among them), and those
  // must not show window controls.
  if (window.self !== window.top) return;
  if (window.__nimboWinChrome) return;
  window.__nimboWinChrome = true;

  // What the press check reads, taken before any page script runs. Where the engine has no separate world for
  // the host's scripts, the page shares these prototypes and could replace them afterwards; the copies taken here
  // are out of its reach.
  var apply = Reflect.apply;
  function getter(proto, name) {
    var descriptor = Object.getOwnPropertyDescriptor(proto, name);
    return descriptor && descriptor.get;
  }
  var read = {
    target: getter(Event.prototype, 'target'),
    type: getter(Event.prototype, 'type'),
    button: getter(MouseEvent.prototype, 'button'),
    x: getter(MouseEvent.prototype, 'clientX'),
    y: getter(MouseEvent.prototype, 'clientY'),
    related: getter(MouseEvent.prototype, 'relatedTarget'),
    detail: getter(UIEvent.prototype, 'detail'),
    parent: getter(Node.prototype, 'parentNode'),
    rootElement: getter(Document.prototype, 'documentElement'),
    width: getter(Element.prototype, 'clientWidth')
  };
  var preventDefault = Event.prototype.preventDefault;
  var stopPropagation = Event.prototype.stopPropagation;
  var URLClass = URL;
  function get(what, object) {
    return apply(read[what], object, []);
  }

  var STYLE_ID = 'nimbo-win-chrome-style';
  var BAR_ID = 'nimbo-win-chrome';
  var ACTION_PATH = '/__nimbo_win_chrome__/';
  var THROTTLE_MS = 250;
  // The bar's height and each button's width, in CSS pixels: the style below lays the bar out with them and the
  // press check expects each button where that layout puts it.
  var BAR_HEIGHT = 28;
  var BUTTON_WIDTH = 46;
  // The class that marks the button under the pointer as this script last saw it; see the hover section below.
  var HOVER_CLASS = 'nimbo-win-chrome-btn--hover';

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
    rule('html', '--nimbo-win-chrome-h:' + BAR_HEIGHT + 'px;height:100%!important;overflow:hidden!important;') +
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
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn', 'width:' + BUTTON_WIDTH + 'px;border:0;background:transparent;color:inherit;' +
      'cursor:default;display:inline-flex;align-items:center;justify-content:center;padding:0;position:relative;' +
      '-webkit-app-region:no-drag;app-region:no-drag;') +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn--refresh svg', 'width:12px;height:12px;') +
    rule('#nimbo-win-chrome .' + HOVER_CLASS, 'background:rgba(255,255,255,0.08);color:#fff;') +
    '@media (prefers-color-scheme: light){#nimbo-win-chrome .' + HOVER_CLASS +
      '{background:rgba(0,0,0,0.06);color:#1d1d1f;}}' +
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn--close.' + HOVER_CLASS, 'background:#e5484d;color:#fff;') +
    // The buttons' tooltips are drawn here rather than left to the engine (a title attribute): the engine's tooltip
    // is a window of the toolkit's own, which keeps showing over a window that was hidden under the pointer. This
    // one shows half a second into a hover, right-aligned so that Close's stays inside the window, and goes with
    // the hover.
    rule('#nimbo-win-chrome .nimbo-win-chrome-btn::after', 'content:attr(aria-label);position:absolute;' +
      'top:calc(100% + 4px);right:2px;padding:3px 7px;border-radius:4px;white-space:nowrap;pointer-events:none;' +
      'font-size:12px;line-height:16px;background:#2b2b2b;color:#f2f2f2;border:1px solid rgba(255,255,255,0.12);' +
      'box-shadow:0 2px 6px rgba(0,0,0,0.35);visibility:hidden;opacity:0;') +
    '@media (prefers-color-scheme: light){#nimbo-win-chrome .nimbo-win-chrome-btn::after' +
      '{background:#ffffff;color:#1d1d1f;border-color:rgba(0,0,0,0.12);box-shadow:0 2px 6px rgba(0,0,0,0.18);}}' +
    rule('#nimbo-win-chrome .' + HOVER_CLASS + '::after',
      'visibility:visible;opacity:1;transition:visibility 0s 0.5s,opacity 0.1s 0.5s;') +
    rule('#nimbo-win-chrome .' + HOVER_CLASS + ':active::after', 'visibility:hidden;opacity:0;transition:none;') +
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
      var url = new URLClass(window.location.href);
      url.pathname = ACTION_PATH + name;
      url.search = '';
      url.hash = '';
      window.location.assign(url.href);
    } catch (e) {
      // The page stays as it is; there is nobody to tell.
    }
  }

  function report(name) {
    try {
      window.__nimboHost.post('chrome-press:' + name);
    } catch (e) {
      // No channel: the host carries out no action.
    }
  }

  function button(spec) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = spec.cls;
    // For the page's looks and its tests only: the press check never reads it.
    b.setAttribute('data-action', spec.action);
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

  // The bar this script inserted: its nodes and, for each button, the action and its slot counted from the
  // window's right edge (Close is rightmost).
  var bar = null;

  function addIcons() {
    if (!bar) return;
    for (var i = 0; i < bar.buttons.length; i++) {
      var entry = bar.buttons[i];
      if (!entry.node.firstChild) entry.node.appendChild(icon(entry.design));
    }
  }

  // The first SVG a web process draws costs it about a fifth of a second of set-up, which would hold back the
  // page's first frame (the loading page's above all). The buttons take their room at once and get their icons
  // once a frame has been drawn; a bar rebuilt after that gets them at once.
  var firstFrameDrawn = false;

  function iconsOnceAFrameIsDrawn() {
    function drawn() {
      firstFrameDrawn = true;
      addIcons();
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
    var buttons = [];
    for (var i = 0; i < BUTTONS.length; i++) {
      var node = button(BUTTONS[i]);
      controls.appendChild(node);
      buttons.push({ node: node, action: BUTTONS[i].action, slot: BUTTONS.length - 1 - i, design: BUTTONS[i] });
    }
    root.appendChild(controls);
    return { root: root, drag: drag, controls: controls, buttons: buttons };
  }

  // The bar as this script built it: nothing removed, moved or added among its parts by the page.
  function intact(b) {
    var host = document.documentElement || document.body;
    if (!host || b.root.parentNode !== host || b.root.firstChild !== b.drag || b.drag.nextSibling !== b.controls ||
        b.controls.nextSibling || b.controls.children.length !== b.buttons.length)
      return false;
    for (var i = 0; i < b.buttons.length; i++) if (b.controls.children[i] !== b.buttons[i].node) return false;
    return true;
  }

  // The recorded button an event's target is (or lies inside), or null.
  function recordedButton(event) {
    var b = bar;
    if (!b) return null;
    for (var node = get('target', event); node; node = get('parent', node)) {
      if (node === b.root) return null;
      for (var i = 0; i < b.buttons.length; i++) if (b.buttons[i].node === node) return b.buttons[i];
    }
    return null;
  }

  // The recorded button a press landed on, if it is where the bar puts it: the node itself (or a node inside it),
  // still in its place in the bar, and for a pointer the point inside that button's slot at the top right. A
  // click with no pointer (detail 0: the keyboard or assistive technology on the focused button) has no point.
  function pressedButton(event) {
    var b = bar;
    var entry = recordedButton(event);
    if (!entry) return null;
    var controls = get('parent', entry.node);
    if (controls !== b.controls || get('parent', controls) !== b.root ||
        get('parent', b.root) !== get('rootElement', document))
      return null;
    if (get('type', event) === 'click' && get('detail', event) === 0) return entry;
    var x = get('x', event);
    var y = get('y', event);
    var right = get('width', get('rootElement', document)) - BUTTON_WIDTH * entry.slot;
    return y >= 0 && y < BAR_HEIGHT && x >= right - BUTTON_WIDTH && x < right ? entry : null;
  }

  // pointerdown is handled as well because the engine's drag-region hit-testing can swallow the click. On the
  // window in the capture phase, registered before any page script exists: the first listener of every press.
  function onPress(event) {
    if (!event.isTrusted) return;
    var pressed = get('button', event);
    if (typeof pressed === 'number' && pressed !== 0) return;
    var entry = pressedButton(event);
    if (!entry) return;
    apply(preventDefault, event, []);
    apply(stopPropagation, event, []);
    report(entry.action);
    trigger(entry.action);
  }
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('click', onPress, true);

  // Hover. The buttons' hover look follows the pointer events this script receives, not the engine's own hover
  // state: a window hidden while the pointer rests on a button gets no pointer leave from the toolkit on some
  // desktops, and the engine would draw that button hovered (and its tooltip) when the window comes back with the
  // pointer elsewhere. Hiding the page clears the look; after that it comes back only with movement: an event at
  // the very point the pointer was when the page was hidden is the engine replaying its old state.
  var hovered = null;
  var lastPoint = null;
  var pointAtHide = null;

  function setHovered(node) {
    if (hovered === node) return;
    if (hovered) hovered.classList.remove(HOVER_CLASS);
    hovered = node;
    if (node) node.classList.add(HOVER_CLASS);
  }

  function onPointerMove(event) {
    if (!event.isTrusted || document.hidden) return;
    var point = { x: get('x', event), y: get('y', event) };
    if (pointAtHide) {
      if (point.x === pointAtHide.x && point.y === pointAtHide.y) return;
      pointAtHide = null;
    }
    lastPoint = point;
    var entry = recordedButton(event);
    setHovered(entry ? entry.node : null);
  }

  // Out of the window (no element it went to): nothing is hovered.
  function onPointerOut(event) {
    if (event.isTrusted && !get('related', event)) setHovered(null);
  }

  function onVisibilityChange() {
    if (!document.hidden) return;
    pointAtHide = lastPoint;
    setHovered(null);
  }
  window.addEventListener('pointermove', onPointerMove, true);
  window.addEventListener('pointerover', onPointerMove, true);
  window.addEventListener('pointerout', onPointerOut, true);
  document.addEventListener('visibilitychange', onVisibilityChange, true);

  var style = null;

  function ensureBar() {
    if (!style) {
      style = document.createElement('style');
      style.id = STYLE_ID;
    }
    if (!style.isConnected) {
      var parent = document.head || document.documentElement;
      if (!parent) return;
      parent.appendChild(style);
    }
    // Written only when it differs: the observer below watches the whole tree and must not wake itself.
    if (style.textContent !== css) style.textContent = css;
    if (bar && intact(bar)) return;
    // A bar the page took apart is replaced by a new one: whatever of the old one the page moved elsewhere stays
    // there, no longer recorded and as inert as any element of the page's own.
    if (bar && bar.root.parentNode) bar.root.parentNode.removeChild(bar.root);
    setHovered(null);
    bar = buildBar();
    if (firstFrameDrawn) addIcons();
    // On the root element, not in body: the transformed body would become the bar's containing block.
    var host = document.documentElement || document.body;
    if (host) host.appendChild(bar.root);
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
