// The observers repair what the page takes away within one animation frame, and never wake themselves up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  launchChromium, startServers, openServicePage, runPageLoadHandler, settle, idpFrame, inputsHandled,
} from './support.mjs';

let browser;
let servers;
before(async () => {
  servers = await startServers();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await servers?.close();
});

// Runs the page's change, lets the observers' deliveries run, then looks in the next animation frame: a repair
// scheduled by an observer runs in that frame before this check does.
function afterOneFrame(frame, change) {
  return frame.evaluate(async (changeSource) => {
    new Function(changeSource)();
    await Promise.resolve();
    await new Promise((r) => requestAnimationFrame(r));
    const count = (id) => document.querySelectorAll(`[id="${id}"]`).length;
    const bar = document.getElementById('nimbo-win-chrome');
    return {
      bar: count('nimbo-win-chrome'),
      buttons: bar ? bar.querySelectorAll('.nimbo-win-chrome-btn').length : 0,
      chromeStyle: count('nimbo-win-chrome-style'),
      toolbarStyle: count('nimbo-win-toolbar-hide'),
    };
  }, change);
}

const REMOVALS = [
  { name: 'the bar', change: "document.getElementById('nimbo-win-chrome').remove()" },
  { name: 'the chrome style', change: "document.getElementById('nimbo-win-chrome-style').remove()" },
  { name: 'the toolbar style', change: "document.getElementById('nimbo-win-toolbar-hide').remove()" },
  {
    name: 'the bar and both styles at once',
    change: "for (const id of ['nimbo-win-chrome', 'nimbo-win-chrome-style', 'nimbo-win-toolbar-hide'])" +
      ' document.getElementById(id).remove()',
  },
  {
    name: 'the whole document content',
    change: "document.documentElement.innerHTML = '<head><title>x</title></head><body><p>new</p></body>'",
  },
];

for (const { name, change } of REMOVALS) {
  test(`${name} removed by the page is back within one frame`, async () => {
    const { page, context, errors } = await openServicePage(browser, `${servers.origin}/reminders`);
    try {
      assert.deepEqual(await afterOneFrame(page, change), { bar: 1, buttons: 4, chromeStyle: 1, toolbarStyle: 1 });
      // The repaired bar still works.
      await page.clock.setFixedTime(Date.UTC(2024, 0, 15));
      await page.locator('#nimbo-win-chrome [data-action="close"]').click();
      await inputsHandled(page, 'click', 1);
      assert.equal((await page.evaluate(() => window.__pageTest.navigations)).length, 1);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('the sign-in frame gets its toolbar style back within one frame, and still no bar', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    const frame = idpFrame(page, servers.idpOrigin);
    const seen = await afterOneFrame(frame, "document.getElementById('nimbo-win-toolbar-hide').remove()");
    assert.deepEqual(seen, { bar: 0, buttons: 0, chromeStyle: 0, toolbarStyle: 1 });
  } finally {
    await context.close();
  }
});

// Callbacks of the scripts' two observers (counted by the instrumentation, which wraps MutationObserver before
// the scripts run) over a number of frames, after an optional change made by the page or the host.
async function callbacksOver(frame, change, frames = 20) {
  return frame.evaluate(
    async ({ changeSource, n }) => {
      const watched = [window.__nimboBaseToolbarObserver, window.__nimboWinChromeObserver].filter(Boolean);
      const before = watched.map((o) => o.__record.calls);
      if (changeSource) new Function(changeSource)();
      for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r));
      return watched.map((o, i) => o.__record.calls - before[i]);
    },
    { changeSource: change, n: frames },
  );
}

test('a settled page wakes no observer, and one page change wakes each observer once', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    await settle(page, 10);
    assert.deepEqual(await callbacksOver(page, null), [0, 0], 'settled: the scripts write nothing');
    // The page adds a row: each observer hears of it once; the repair that follows writes nothing, so no echo.
    const addRow = "document.getElementById('list').append(Object.assign(document.createElement('li'), {textContent: 'x'}))";
    assert.deepEqual(await callbacksOver(page, addRow), [1, 1]);
    // The page removes the bar: one callback each for the removal; putting the bar back is one more mutation
    // the observers hear of, after which the repair finds everything in place and stays silent.
    assert.deepEqual(await callbacksOver(page, "document.getElementById('nimbo-win-chrome').remove()"), [2, 2]);
    assert.deepEqual(await callbacksOver(page, null), [0, 0]);

    const frame = idpFrame(page, servers.idpOrigin);
    assert.deepEqual(await callbacksOver(frame, null), [0], 'the sign-in frame settles too');
  } finally {
    await context.close();
  }
});

test('a burst of page changes within one frame schedules one repair per observer', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    await settle(page, 10);
    const seen = await page.evaluate(async () => {
      const watched = [window.__nimboBaseToolbarObserver, window.__nimboWinChromeObserver];
      const calls = () => watched.map((o) => o.__record.calls);
      const before = calls();
      const requests = window.__pageTest.frameRequests;
      const list = document.getElementById('list');
      // Separate deliveries: every change is heard, but the repairs are coalesced to the coming frame.
      for (let i = 0; i < 10; i++) {
        list.append(document.createElement('li'));
        await Promise.resolve();
      }
      const result = { calls: calls().map((n, i) => n - before[i]), frameRequests: window.__pageTest.frameRequests - requests };
      await new Promise((r) => requestAnimationFrame(r));
      return result;
    });
    assert.deepEqual(seen, { calls: [10, 10], frameRequests: 2 });
  } finally {
    await context.close();
  }
});

test('the page-load evaluation of all three scripts causes a bounded echo and then silence', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    await settle(page, 10);
    const before = await page.evaluate(() =>
      [window.__nimboBaseToolbarObserver, window.__nimboWinChromeObserver].map((o) => o.__record.calls));
    await runPageLoadHandler(page);
    await settle(page, 20);
    const afterRun = await page.evaluate(() =>
      [window.__nimboBaseToolbarObserver, window.__nimboWinChromeObserver].map((o) => o.__record.calls));
    // The font fix rewrites its sheet on every run (one mutation); the repairs that follow write nothing.
    assert.deepEqual(afterRun.map((n, i) => n - before[i]), [1, 1]);
    assert.deepEqual(await callbacksOver(page, null), [0, 0]);
  } finally {
    await context.close();
  }
});
