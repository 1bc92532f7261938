// Shared fixture for the page-script tests and the benchmark: Debian's Chromium, a service-like page on one origin
// with an identity-provider frame on another, and the three scripts injected the way the program injects them.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const scriptsDir = process.env.NIMBO_PAGE_SCRIPTS_DIR ?? path.resolve(here, '../../service_base/scripts');

// The very files the build embeds into the program, in the program's order.
export const SCRIPTS = Object.freeze(
  ['font_fix', 'toolbar_hide', 'window_chrome'].map((name) => ({
    name,
    source: readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8'),
  })),
);
export const ALL = SCRIPTS.map((s) => s.name);

export const ACTION_PATH = '/__nimbo_win_chrome__/';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Playwright gives every launch a fresh temporary profile of its own (it refuses a --user-data-dir argument).
export function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// A stand-in for the service's DOM: its toolbar (measured by the page), a 100vh pane, a fixed pane, an element of
// the page's own carrying data-action, and the sign-in frame of the identity provider on a second origin.
export function servicePage(idpOrigin, { storm = false } = {}) {
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Reminders</title><link rel="icon" href="data:,">
<style>h1.brand{font-family:"SF Pro Display";margin:0}</style></head>
<body>
<header class="skyos-toolbar app"><div class="toolbar-view"><button>New list</button><span>Reminders</span></div></header>
<div class="skyos-toolbar-view"><div class="toolbar-view"><button>Share</button></div></div>
<div class="sw-toolbar"><button>Sort</button></div>
<div class="skyos-toolbar-secondary"><button>More</button></div>
<main id="content">
  <h1 class="brand">Today</h1>
  ${storm ? '<div id="storm" style="height:160px;overflow:hidden"></div>' : ''}
  <iframe id="idp" src="${idpOrigin}/signin" width="300" height="120"></iframe>
  <iframe id="same-origin" src="/frame" width="300" height="120"></iframe>
  <button id="own-action" data-action="close">Close list</button>
  <p>Due today</p>
  <ul id="list"><li>Buy milk</li><li><span>Call Ann</span></li></ul>
  <table><tr><td>due</td><th>when</th></tr></table>
  <input id="field" value="x"><textarea>note</textarea><div contenteditable="true">edit</div>
  <div class="ck-content">rich</div><div class="ProseMirror">prose</div>
  <div id="tall" style="height:100vh">pane</div>
</main>
<div id="fixed-pane" style="position:fixed;top:0;left:0;width:60px;height:20px"></div>
</body></html>`;
}

const SIGNIN_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in</title></head>
<body><div class="sw-toolbar"><span>Account</span></div><p id="prompt">Sign in</p></body></html>`;

function listen(handler) {
  return new Promise((resolve, reject) => {
    const server = createServer(handler);
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The service on http://127.0.0.1:<port>, the identity provider on http://localhost:<other port>: two origins, and
// two sites, so Chromium puts the sign-in frame in its own process as it would the real provider.
export async function startServers(options = {}) {
  const idp = await listen((req, res) => {
    res.writeHead(req.url.startsWith('/signin') ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    res.end(SIGNIN_PAGE);
  });
  const idpOrigin = `http://localhost:${idp.address().port}`;
  const service = await listen((req, res) => {
    const html = req.url.startsWith('/frame') ? SIGNIN_PAGE : servicePage(idpOrigin, options);
    res.writeHead(req.url === '/favicon.ico' ? 404 : 200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  const origin = `http://127.0.0.1:${service.address().port}`;
  return {
    origin,
    idpOrigin,
    close: () => Promise.all([service, idp].map((s) => new Promise((r) => s.close(r)))),
  };
}

// Runs before the scripts in every frame: counts observer constructions and callbacks, DOMContentLoaded listener
// registrations, animation-frame requests, the navigations the document starts (the navigate event fires synchronously)
// and the presses the document has handled (seen by the window first, in the capture phase).
const INSTRUMENTATION = `
const stats = (window.__pageTest = { observers: [], contentLoadedListeners: 0, navigations: [], frameRequests: 0,
                                     inputs: { pointerdown: 0, click: 0 } });
for (const type of Object.keys(stats.inputs)) window.addEventListener(type, () => { stats.inputs[type] += 1; }, true);
const nativeFrame = window.requestAnimationFrame;
window.requestAnimationFrame = function (callback) {
  stats.frameRequests += 1;
  return nativeFrame.call(this, callback);
};
const NativeObserver = window.MutationObserver;
window.MutationObserver = class extends NativeObserver {
  constructor(callback) {
    const record = { calls: 0 };
    super(function (mutations, observer) {
      record.calls += 1;
      return callback.call(this, mutations, observer);
    });
    this.__record = record;
    stats.observers.push(record);
  }
};
const nativeAdd = Document.prototype.addEventListener;
Document.prototype.addEventListener = function (type, ...rest) {
  if (type === 'DOMContentLoaded') stats.contentLoadedListeners += 1;
  return nativeAdd.call(this, type, ...rest);
};
if (window.navigation) window.navigation.addEventListener('navigate', (e) => stats.navigations.push(e.destination.url));
`;

// Waits until the page has handled `count` events of `type` ('pointerdown' or 'click') in all. A press returns
// once the browser has taken it, and the page may run its handlers later: after other commands to the page, such
// as a change of its clock, on a busy machine. A test that moves the clock between presses waits here first.
export async function inputsHandled(page, type, count) {
  await page.waitForFunction(([t, n]) => window.__pageTest.inputs[t] >= n, [type, count]);
}

// Opens a page the way the program sets up its web view: the scripts as document-creation scripts (all frames:
// the window chrome script has to refuse subframes itself), and again in the top document after the load, as the
// page-load handler does. Page errors are collected so that a test can require none.
export async function openServicePage(browser, url, { scripts = ALL, atCreation = true, colorScheme } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(INSTRUMENTATION);
  if (atCreation) {
    for (const s of SCRIPTS) if (scripts.includes(s.name)) await page.addInitScript(s.source);
  }
  const actions = [];
  await page.route(`**${ACTION_PATH}**`, (route) => {
    actions.push(route.request().url());
    // The host cancels these navigations; the page stays where it was.
    return route.abort('aborted');
  });
  await page.goto(url);
  await runPageLoadHandler(page, scripts);
  await settle(page);
  return { page, context, errors, actions };
}

// Evaluates the script texts in the top document through the DevTools protocol, as a host evaluates a script.
// Unlike the program, which ignores evaluation errors, the test insists on none.
export async function runPageLoadHandler(page, scripts = ALL) {
  const cdp = await page.context().newCDPSession(page);
  try {
    for (const s of SCRIPTS) {
      if (!scripts.includes(s.name)) continue;
      const { exceptionDetails } = await cdp.send('Runtime.evaluate', { expression: s.source });
      if (exceptionDetails) throw new Error(`${s.name}: ${JSON.stringify(exceptionDetails)}`);
    }
  } finally {
    await cdp.detach();
  }
}

// Lets a few animation frames pass in every frame of the page, so that scheduled repairs have run.
export async function settle(page, frames = 5) {
  for (const frame of page.frames()) {
    await frame.evaluate(async (n) => {
      for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r));
    }, frames);
  }
}

export function idpFrame(page, idpOrigin) {
  return page.frames().find((f) => f.url().startsWith(idpOrigin));
}
