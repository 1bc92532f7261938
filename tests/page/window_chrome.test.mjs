// The title bar as the user meets it: real clicks become navigations to the action path (intercepted here as the
// host would cancel them), at most one per 250 ms by the page's own clock, and the bar's looks in both schemes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, startServers, openServicePage, inputsHandled, settle, ACTION_PATH } from './support.mjs';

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

const navigations = (page) => page.evaluate(() => window.__pageTest.navigations.slice());
const button = (page, action) => page.locator(`#nimbo-win-chrome [data-action="${action}"]`);
// A fixed page clock: the throttle reads the time, so the test sets it instead of waiting for it.
const BASE_TIME = Date.UTC(2024, 0, 15, 9, 0, 0);

async function waitForActions(actions, count) {
  for (let i = 0; i < 500 && actions.length < count; i++) await new Promise((r) => setTimeout(r, 10));
  return actions.slice();
}

test('each button navigates to its action on the same origin without query or fragment', async () => {
  const url = `${servers.origin}/reminders/list/today?filter=due&sort=1#task-7`;
  const { page, context, errors, actions } = await openServicePage(browser, url);
  try {
    const expected = [];
    let time = BASE_TIME;
    for (const action of ['minimize', 'maximize', 'refresh', 'close']) {
      await page.clock.setFixedTime((time += 1000));
      await button(page, action).click();
      expected.push(`${servers.origin}${ACTION_PATH}${action}`);
      // The request the host sees, and the URL the document asked for (which would still show a fragment).
      assert.deepEqual(await waitForActions(actions, expected.length), expected);
      assert.deepEqual(await navigations(page), expected);
    }
    assert.equal(page.url(), url, 'the page itself stays where it was');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// One click delivers pointerdown and click at the same instant; only the first counts. A press held for the
// throttle window or longer triggers again on release.
const THROTTLE_CASES = [
  { name: 'two clicks 100 ms apart', gaps: [100], expected: 1 },
  { name: 'two clicks 249 ms apart', gaps: [249], expected: 1 },
  { name: 'two clicks 250 ms apart', gaps: [250], expected: 2 },
  { name: 'two clicks 300 ms apart', gaps: [300], expected: 2 },
  { name: 'three clicks 200 ms apart', gaps: [200, 200], expected: 2 },
  { name: 'one click', gaps: [], expected: 1 },
];
for (const { name, gaps, expected } of THROTTLE_CASES) {
  test(`throttle: ${name} give ${expected} navigation(s)`, async () => {
    const { page, context, actions } = await openServicePage(browser, `${servers.origin}/reminders`);
    try {
      let time = BASE_TIME;
      await page.clock.setFixedTime(time);
      await button(page, 'refresh').click();
      for (const [i, gap] of gaps.entries()) {
        // The previous click has been handled by the clock it was meant for.
        await inputsHandled(page, 'click', i + 1);
        await page.clock.setFixedTime((time += gap));
        await button(page, 'refresh').click();
      }
      await inputsHandled(page, 'click', gaps.length + 1);
      const target = `${servers.origin}${ACTION_PATH}refresh`;
      assert.deepEqual(await navigations(page), Array(expected).fill(target));
      assert.ok((await waitForActions(actions, 1)).every((u) => u === target));
    } finally {
      await context.close();
    }
  });
}

for (const held of [100, 300]) {
  test(`a press held ${held} ms`, async () => {
    const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
    try {
      const box = await button(page, 'maximize').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.clock.setFixedTime(BASE_TIME);
      await page.mouse.down();
      await inputsHandled(page, 'pointerdown', 1);
      await page.clock.setFixedTime(BASE_TIME + held);
      await page.mouse.up();
      await inputsHandled(page, 'click', 1);
      assert.equal((await navigations(page)).length, held >= 250 ? 2 : 1);
    } finally {
      await context.close();
    }
  });
}

test('presses that are not a left press on a bar button are ignored', async () => {
  const { page, context, errors, actions } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    let time = BASE_TIME;
    const ignored = [
      () => button(page, 'close').click({ button: 'right' }),
      () => button(page, 'minimize').click({ button: 'middle' }),
      // The page's own element with a data-action attribute is the page's business.
      () => page.locator('#own-action').click(),
      // The drag filler is not a button.
      () => page.locator('#nimbo-win-chrome .nimbo-win-chrome-drag').click(),
    ];
    for (const [i, press] of ignored.entries()) {
      await page.clock.setFixedTime((time += 1000));
      await press();
      // Handled (and ignored) before the assertion below, not merely sent.
      await inputsHandled(page, 'pointerdown', i + 1);
    }
    assert.deepEqual(await navigations(page), []);

    // The same page still answers a plain left click, so the silence above is the script's doing.
    await page.clock.setFixedTime((time += 1000));
    await button(page, 'close').click();
    await inputsHandled(page, 'pointerdown', ignored.length + 1);
    assert.deepEqual(await navigations(page), [`${servers.origin}${ACTION_PATH}close`]);
    assert.deepEqual(await waitForActions(actions, 1), [`${servers.origin}${ACTION_PATH}close`]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

const SCHEMES = [
  {
    colorScheme: 'dark',
    bar: 'rgb(18, 18, 18)',
    text: 'rgb(179, 179, 179)',
    hover: ['rgba(255, 255, 255, 0.08)', 'rgb(255, 255, 255)'],
  },
  {
    colorScheme: 'light',
    bar: 'rgb(245, 245, 247)',
    text: 'rgb(110, 110, 115)',
    hover: ['rgba(0, 0, 0, 0.06)', 'rgb(29, 29, 31)'],
  },
];
for (const scheme of SCHEMES) {
  test(`${scheme.colorScheme} scheme colours`, async () => {
    const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`, {
      colorScheme: scheme.colorScheme,
    });
    const colours = (action) =>
      page.evaluate((a) => {
        const bar = document.getElementById('nimbo-win-chrome');
        const b = bar.querySelector(`[data-action="${a}"]`);
        return {
          bar: getComputedStyle(bar).backgroundColor,
          text: getComputedStyle(bar).color,
          button: [getComputedStyle(b).backgroundColor, getComputedStyle(b).color],
        };
      }, action);
    try {
      assert.deepEqual(await colours('close'), {
        bar: scheme.bar,
        text: scheme.text,
        button: ['rgba(0, 0, 0, 0)', scheme.text],
      });
      await button(page, 'minimize').hover();
      assert.deepEqual((await colours('minimize')).button, scheme.hover);
      await button(page, 'close').hover();
      assert.deepEqual((await colours('close')).button, ['rgb(229, 72, 77)', 'rgb(255, 255, 255)']);
    } finally {
      await context.close();
    }
  });
}

// A window hidden with the pointer on Close may never hear that the pointer left: the look and the tooltip go
// when the page is hidden, stay gone while events only replay the old point, and come back with movement.
test('hover look and tooltip follow the pointer, end with a hide and return only with movement', async () => {
  const { page, context, errors } = await openServicePage(browser, `${servers.origin}/reminders`);
  const close = button(page, 'close');
  const state = () =>
    page.evaluate(() => {
      const b = document.querySelector('#nimbo-win-chrome [data-action="close"]');
      const tip = getComputedStyle(b, '::after');
      return {
        background: getComputedStyle(b).backgroundColor,
        tip: tip.visibility,
        text: tip.content,
        title: b.hasAttribute('title'),
      };
    });
  const setHidden = (hidden) =>
    page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
  const RED = 'rgb(229, 72, 77)';
  const NONE = 'rgba(0, 0, 0, 0)';
  const waitForTip = async (expected) => {
    for (let i = 0; i < 300 && (await state()).tip !== expected; i++) await new Promise((r) => setTimeout(r, 10));
    return (await state()).tip;
  };
  try {
    const box = await close.boundingBox();
    const centre = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(...centre);
    assert.equal((await state()).background, RED);
    // The engine's tooltip (a title) would outlive a hide; the bar draws its own, after a short rest.
    assert.equal(await waitForTip('visible'), 'visible');
    assert.deepEqual(await state(), { background: RED, tip: 'visible', text: '"Close"', title: false });

    // Hidden with the pointer still resting on Close.
    await setHidden(true);
    assert.deepEqual(await state(), { background: NONE, tip: 'hidden', text: '"Close"', title: false });
    await setHidden(false);
    // Shown again: an event at the old point is the engine's stale state, not the user.
    await page.evaluate(([x, y]) => {
      const b = document.querySelector('#nimbo-win-chrome [data-action="close"]');
      b.dispatchEvent(new PointerEvent('pointermove', { bubbles: true, clientX: x, clientY: y }));
    }, centre);
    assert.equal((await state()).background, NONE, 'an event of a script does not hover');
    await page.mouse.move(...centre);
    assert.equal((await state()).background, NONE, 'a move to the point of the hide does not hover');
    await page.mouse.move(centre[0] + 1, centre[1]);
    assert.equal((await state()).background, RED, 'real movement over Close hovers it again');

    // From one button to the next, then off the buttons onto the page: one hovered button at most.
    await button(page, 'minimize').hover();
    const hovered = () =>
      page.evaluate(() => [...document.querySelectorAll('#nimbo-win-chrome button')]
        .filter((b) => getComputedStyle(b).backgroundColor !== 'rgba(0, 0, 0, 0)').map((b) => b.dataset.action));
    assert.deepEqual(await hovered(), ['minimize']);
    await page.mouse.move(300, 300);
    assert.deepEqual(await hovered(), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the bar takes the top 28 pixels and the page fits below it', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    const layout = await page.evaluate(() => {
      const rect = (el) => {
        const r = el.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height];
      };
      const bar = document.getElementById('nimbo-win-chrome');
      return {
        viewport: [innerWidth, innerHeight],
        bar: rect(bar),
        barInner: bar.clientHeight,
        heightVar: getComputedStyle(document.documentElement).getPropertyValue('--nimbo-win-chrome-h').trim(),
        buttons: [...bar.querySelectorAll('button')].map(rect),
        icons: [...bar.querySelectorAll('svg')].map((s) => [s.getBoundingClientRect().width, s.getBoundingClientRect().height]),
        drag: rect(bar.querySelector('.nimbo-win-chrome-drag')),
        // Fixed panes of the page are placed against body, so below the bar rather than under it.
        fixedPane: rect(document.getElementById('fixed-pane')),
        // A 100vh pane is capped to what remains under the bar.
        tall: rect(document.getElementById('tall'))[3],
        content: rect(document.getElementById('content'))[1],
        overflow: [getComputedStyle(document.documentElement).overflow, getComputedStyle(document.body).overflow],
      };
    });
    const [width, height] = layout.viewport;
    assert.deepEqual(layout.bar, [0, 0, width, 28]);
    assert.equal(layout.heightVar, '28px');
    assert.deepEqual(layout.buttons, [0, 1, 2, 3].map((i) => [width - 46 * (4 - i), 0, 46, layout.barInner]));
    assert.deepEqual(layout.icons, [[12, 12], [10, 10], [10, 10], [10, 10]]);
    assert.deepEqual(layout.drag, [0, 0, width - 4 * 46, layout.barInner]);
    assert.deepEqual(layout.fixedPane, [0, 28, 60, 20]);
    assert.equal(layout.tall, height - 28);
    assert.equal(layout.content, 28);
    assert.deepEqual(layout.overflow, ['hidden', 'hidden']);
  } finally {
    await context.close();
  }
});

// What a page can copy or change of the bar. Each case changes the page and then presses, with real input, where
// the press lands; the bar's script must ask for `expected` (an action, or nothing at all).
const SPOOF_CASES = [
  {
    name: 'a copy of the bar with a Close button, drawn by the page',
    change: () => {
      const copy = document.createElement('div');
      copy.id = 'nimbo-win-chrome';
      copy.innerHTML = '<button data-action="close" id="copy-close">x</button>';
      copy.style.cssText = 'position:fixed;left:100px;top:300px;pointer-events:auto';
      document.body.appendChild(copy);
    },
    press: (page) => page.locator('#copy-close').click(),
    expected: null,
  },
  {
    name: 'the Minimize button renamed to close',
    change: () => document.querySelector('#nimbo-win-chrome [data-action="minimize"]').setAttribute('data-action', 'close'),
    press: (page) => page.locator('#nimbo-win-chrome .nimbo-win-chrome-btn').nth(1).click(),
    expected: 'minimize',
  },
  {
    name: 'the real Close button moved into the page',
    change: () => {
      const close = document.querySelector('#nimbo-win-chrome [data-action="close"]');
      close.id = 'moved-close';
      close.style.cssText = 'position:fixed;left:100px;top:300px;width:80px;height:40px';
      document.getElementById('content').appendChild(close);
    },
    press: (page) => page.locator('#moved-close').click(),
    expected: null,
  },
  {
    name: 'the real Close button stretched over the page below the bar, where it stands',
    change: () => {
      const close = document.querySelector('#nimbo-win-chrome [data-action="close"]');
      close.style.cssText = 'position:fixed;left:0;top:28px;width:100vw;height:calc(100vh - 28px);opacity:0';
    },
    press: (page) => page.mouse.click(300, 400),
    // Out of the bar's flow, the Close button shifted the others: it goes back before the check below.
    undo: () => { document.querySelector('#nimbo-win-chrome [data-action="close"]').style.cssText = ''; },
    expected: null,
  },
  {
    name: 'a script clicking the real Close button',
    change: () => document.querySelector('#nimbo-win-chrome [data-action="close"]').click(),
    press: async () => {},
    expected: null,
  },
];
for (const { name, change, press, undo, expected } of SPOOF_CASES) {
  test(`the bar acts on its own buttons only: ${name}`, async () => {
    const { page, context, errors, actions } = await openServicePage(browser, `${servers.origin}/reminders`);
    try {
      await page.clock.setFixedTime(BASE_TIME);
      await page.evaluate(change);
      await press(page);
      await settle(page);
      if (undo) await page.evaluate(undo);
      // A left press on the Refresh button afterwards is still answered, so silence above is the script's doing.
      await page.clock.setFixedTime(BASE_TIME + 1000);
      await button(page, 'refresh').click();
      const want = [...(expected ? [expected] : []), 'refresh'].map((a) => `${servers.origin}${ACTION_PATH}${a}`);
      assert.deepEqual(await waitForActions(actions, want.length), want);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}
