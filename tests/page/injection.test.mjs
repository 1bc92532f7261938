// Where the scripts put things: one element per id however often they run, the bar only in the top document, the
// fonts and the collapsed toolbar in every frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, startServers, openServicePage, runPageLoadHandler, settle, idpFrame } from './support.mjs';

const IDS = ['nimbo-win-font-fix', 'nimbo-win-toolbar-hide', 'nimbo-win-chrome-style', 'nimbo-win-chrome'];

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

function census() {
  const ids = ['nimbo-win-font-fix', 'nimbo-win-toolbar-hide', 'nimbo-win-chrome-style', 'nimbo-win-chrome'];
  const bar = document.getElementById('nimbo-win-chrome');
  return {
    counts: Object.fromEntries(ids.map((id) => [id, document.querySelectorAll(`[id="${id}"]`).length])),
    bars: document.querySelectorAll('[role="banner"][aria-label="Window"]').length,
    barParent: bar?.parentElement?.tagName ?? null,
    buttons: bar
      ? [...bar.querySelectorAll('button')].map((b) => ({
          action: b.getAttribute('data-action'),
          type: b.type,
          title: b.title,
          label: b.getAttribute('aria-label'),
          cls: b.className,
          viewBox: b.querySelector('svg')?.getAttribute('viewBox'),
          fill: b.querySelector('path')?.getAttribute('fill'),
          paths: b.querySelectorAll('svg path').length,
        }))
      : [],
    children: bar ? [...bar.children].map((c) => `${c.className}|${c.getAttribute('aria-hidden')}`) : [],
    observers: window.__pageTest.observers.length,
    contentLoadedListeners: window.__pageTest.contentLoadedListeners,
    toolbarObserver: window.__nimboBaseToolbarObserver instanceof MutationObserver,
    chromeObserver: window.__nimboWinChromeObserver instanceof MutationObserver,
    flags: [window.__nimboWinFontFix, window.__nimboWinChrome],
    // The bar's sheet repeats the toolbar rule; the two copies must not drift apart.
    toolbarRuleShared: document.getElementById('nimbo-win-chrome-style').textContent
      .startsWith(document.getElementById('nimbo-win-toolbar-hide').textContent),
  };
}

const BUTTONS = [
  ['refresh', 'Refresh', 'nimbo-win-chrome-btn nimbo-win-chrome-btn--refresh', '0 0 24 24'],
  ['minimize', 'Minimize', 'nimbo-win-chrome-btn', '0 0 10 10'],
  ['maximize', 'Maximize', 'nimbo-win-chrome-btn', '0 0 10 10'],
  ['close', 'Close', 'nimbo-win-chrome-btn nimbo-win-chrome-btn--close', '0 0 10 10'],
].map(([action, label, cls, viewBox]) => ({
  action, type: 'button', title: '', label, cls, viewBox, fill: 'currentColor', paths: 1,
}));

// Both routes into a document must give the same result: the document-creation scripts plus the page-load
// evaluation (the usual case), and the page-load evaluation alone (a document the creation scripts missed).
for (const atCreation of [true, false]) {
  test(`repeated evaluation leaves one of everything (creation scripts: ${atCreation})`, async () => {
    const { page, context, errors } = await openServicePage(browser, `${servers.origin}/reminders`, { atCreation });
    try {
      const first = await page.evaluate(census);
      await runPageLoadHandler(page);
      await runPageLoadHandler(page);
      await settle(page);
      const again = await page.evaluate(census);

      for (const id of IDS) assert.equal(again.counts[id], 1, id);
      assert.equal(again.bars, 1);
      assert.equal(again.barParent, 'HTML', 'the bar hangs off the root element, outside the transformed body');
      assert.deepEqual(again.children, ['nimbo-win-chrome-drag|true', 'nimbo-win-chrome-controls|null']);
      assert.deepEqual(again.buttons, BUTTONS);
      assert.equal(again.observers, 2, 'one observer per watching script, none added by later runs');
      assert.equal(again.contentLoadedListeners, first.contentLoadedListeners, 'no listener added by later runs');
      assert.ok(again.toolbarObserver && again.chromeObserver);
      assert.deepEqual(again.flags, [true, true]);
      assert.ok(again.toolbarRuleShared);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test('the exact icon paths are drawn', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    const paths = await page.$$eval('#nimbo-win-chrome button path', (els) => els.map((p) => p.getAttribute('d')));
    assert.deepEqual(paths, [
      'M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35z',
      'M1 5h8v1H1z',
      'M1.5 1.5h7v7h-7zm1 1v5h5v-5z',
      'M1.2 2.1 2.1 1.2 5 4.1 7.9 1.2 8.8 2.1 5.9 5l2.9 2.9-.9.9L5 5.9 2.1 8.8l-.9-.9L4.1 5z',
    ]);
  } finally {
    await context.close();
  }
});

test('subframes get the fonts and the collapsed toolbar but never the bar', async () => {
  const { page, context, errors } = await openServicePage(browser, `${servers.origin}/reminders`);
  try {
    const crossOrigin = idpFrame(page, servers.idpOrigin);
    const sameOrigin = page.frames().find((f) => f.url().endsWith('/frame'));
    assert.ok(crossOrigin && sameOrigin, 'both fixture frames loaded');
    for (const frame of [crossOrigin, sameOrigin]) {
      const seen = await frame.evaluate(() => {
        const bar = document.querySelector('.sw-toolbar');
        return {
          font: document.querySelectorAll('#nimbo-win-font-fix').length,
          toolbar: document.querySelectorAll('#nimbo-win-toolbar-hide').length,
          chromeStyle: document.querySelectorAll('#nimbo-win-chrome-style').length,
          bar: document.querySelectorAll('#nimbo-win-chrome, .nimbo-win-chrome-btn').length,
          flag: window.__nimboWinChrome ?? null,
          chromeObserver: window.__nimboWinChromeObserver ?? null,
          toolbarHeight: bar.getBoundingClientRect().height,
          toolbarVisibility: getComputedStyle(bar).visibility,
          promptFont: getComputedStyle(document.getElementById('prompt')).fontFamily,
          bodyBorder: getComputedStyle(document.body).borderTopWidth,
        };
      });
      assert.deepEqual(seen, {
        font: 1,
        toolbar: 1,
        chromeStyle: 0,
        bar: 0,
        flag: null,
        chromeObserver: null,
        toolbarHeight: 0,
        toolbarVisibility: 'hidden',
        promptFont: '"Segoe UI", "Helvetica Neue", Arial, sans-serif',
        bodyBorder: '0px',
      }, frame.url());
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

// The page measures its toolbar to lay out the toolbar's buttons: it must stay in the tree with a width, while
// taking no room and catching nothing. The toolbar script alone must do it (as in frames), and with the bar.
for (const scripts of [['toolbar_hide'], ['font_fix', 'toolbar_hide', 'window_chrome']]) {
  test(`the toolbar is collapsed but measurable (${scripts.join(', ')})`, async () => {
    const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`, { scripts });
    try {
      const toolbars = await page.evaluate(() =>
        [
          'header.skyos-toolbar.app',
          'header.skyos-toolbar .toolbar-view',
          '.skyos-toolbar-view',
          '.skyos-toolbar-view .toolbar-view',
          '.sw-toolbar',
          '.skyos-toolbar-secondary',
        ].map((selector) => {
          const el = document.querySelector(selector);
          const rect = el.getBoundingClientRect();
          const style = getComputedStyle(el);
          return {
            selector,
            connected: el.isConnected,
            height: rect.height,
            measurable: rect.width > 0 && el.offsetWidth > 0,
            visibility: style.visibility,
            opacity: style.opacity,
            pointerEvents: style.pointerEvents,
          };
        }),
      );
      for (const t of toolbars) {
        assert.deepEqual(t, {
          selector: t.selector,
          connected: true,
          height: 0,
          measurable: true,
          visibility: 'hidden',
          opacity: '0',
          pointerEvents: 'none',
        });
      }
      // The content that followed the toolbar is not pushed down by it.
      const listTop = await page.$eval('#content', (el) => el.getBoundingClientRect().top);
      assert.equal(listTop, scripts.includes('window_chrome') ? 28 : 8);
    } finally {
      await context.close();
    }
  });
}

test('the platform font families are mapped and the page text uses Windows fonts', async () => {
  const { page, context } = await openServicePage(browser, `${servers.origin}/reminders`, { scripts: ['font_fix'] });
  try {
    const seen = await page.evaluate(() => {
      const sheet = document.getElementById('nimbo-win-font-fix').sheet;
      const faces = [...sheet.cssRules].filter((r) => r instanceof CSSFontFaceRule);
      const selectors = ['html', 'body', 'p', 'span', 'div', 'li', 'td', 'th', 'input', 'textarea',
        '[contenteditable]', '.ck-content', '.ProseMirror'];
      return {
        rules: sheet.cssRules.length,
        faces: faces.map((r) => [r.style.getPropertyValue('font-family').replace(/"/g, ''), r.style.getPropertyValue('src')]),
        used: [...new Set(selectors.map((s) => getComputedStyle(document.querySelector(s)).fontFamily))],
        heading: getComputedStyle(document.querySelector('h1.brand')).fontFamily,
      };
    });
    const text = 'local("Segoe UI"), local("Arial")';
    assert.equal(seen.rules, 12);
    assert.deepEqual(seen.faces, [
      ...['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'SF Pro Display', 'SF Pro', 'SFNS Text',
        'SFNSDisplay', '.SF NS Text', '.SF NS Display', 'Helvetica Neue'].map((f) => [f, text]),
      ['Apple Color Emoji', 'local("Segoe UI Emoji"), local("Segoe UI Symbol")'],
    ]);
    assert.deepEqual(seen.used, ['"Segoe UI", "Helvetica Neue", Arial, sans-serif']);
    // Elements outside the list keep the family they ask for, which the font faces above now map.
    assert.equal(seen.heading, '"SF Pro Display"');
  } finally {
    await context.close();
  }
});
