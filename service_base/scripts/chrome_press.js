(function () {
  // Runs in the host's own script world, in the top frame only: it reports presses of the title bar's buttons
  // (drawn by window_chrome.js) on a channel that no page script can see. The host carries out a window action
  // only right after such a press, so a frame of another site that navigates itself to the action path, or a
  // script that fakes a click, asks for nothing.
  'use strict';
  if (window.self !== window.top || window.__nimboChromePress) return;
  window.__nimboChromePress = true;

  function onPress(event) {
    if (!event.isTrusted) return;
    if (typeof event.button === 'number' && event.button !== 0) return;
    var target = event.target;
    var el = target && target.closest ? target.closest('#nimbo-win-chrome [data-action]') : null;
    if (!el) return;
    try {
      window.webkit.messageHandlers.nimboHostWorld.postMessage('chrome-press:' + el.getAttribute('data-action'));
    } catch (e) {
      // No channel: the host carries out no action.
    }
  }
  // On the window in the capture phase: before the title bar's own listeners, which stop the event.
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('click', onPress, true);
})();
