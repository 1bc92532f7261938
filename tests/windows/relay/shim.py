"""window.chrome.webview as the runtime gives it to every document, before any script of the page or the host runs:
postMessage(message) sends the JSON of the message to the host; "message" events carry what the host posts (the
parsed JSON, or the string). The binding it wraps is taken off the global object, so that pages meet only the
runtime's shape."""

BINDING = "__nimboStandinPost"

WEBVIEW_SHIM = r"""
(() => {
  const send = globalThis.__nimboStandinPost;
  if (typeof send !== 'function') return;
  try { delete globalThis.__nimboStandinPost; } catch (e) {}
  const events = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      if (message === undefined) throw new TypeError('postMessage: a message is required');
      send(JSON.stringify(message));
    },
    addEventListener: (type, listener, options) => events.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => events.removeEventListener(type, listener, options),
  });
  const chrome = (typeof globalThis.chrome === 'object' && globalThis.chrome) || {};
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  if (globalThis.chrome !== chrome) Object.defineProperty(globalThis, 'chrome', { value: chrome, enumerable: true });
  Object.defineProperty(globalThis, '__nimboStandinDeliver', {
    value: (data) => { events.dispatchEvent(new MessageEvent('message', { data })); },
  });
})();
"""
