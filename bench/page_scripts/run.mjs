// Main-thread cost of the page scripts under a DOM mutation storm, against the same page without them, measured
// in one run of one Chromium. A third page carries only two do-nothing observers of the same shape as the
// scripts' (whole tree, child lists): the share of the cost that comes with watching the tree at all, as opposed
// to what the scripts do when woken. Rounds rotate which page goes first, so drift on a busy machine falls on all
// sides. Needs the page tests' packages: `npm ci --prefix tests/page`.
//
//   node bench/page_scripts/run.mjs [--rounds 9] [--tasks 400] [--per-task 30] [--scripts font_fix,...]
import { parseArgs } from 'node:util';
import { launchChromium, startServers, SCRIPTS } from '../../tests/page/support.mjs';

const { values: opts } = parseArgs({
  options: {
    rounds: { type: 'string', default: '9' },
    tasks: { type: 'string', default: '400' },
    'per-task': { type: 'string', default: '30' },
    scripts: { type: 'string', default: SCRIPTS.map((s) => s.name).join(',') },
  },
});
const ROUNDS = Number(opts.rounds);
const TASKS = Number(opts.tasks);
const PER_TASK = Number(opts['per-task']);
const CHOSEN = SCRIPTS.filter((s) => opts.scripts.split(',').includes(s.name));
const TARGET = 1.05;

const BARE_OBSERVERS = `document.addEventListener('DOMContentLoaded', () => {
  for (let i = 0; i < 2; i++) new MutationObserver(() => {}).observe(document.documentElement, { childList: true, subtree: true });
});`;

// The page's own churn, one macrotask at a time (as a list view re-rendering): rows appended, rows removed, text
// replaced deep in the tree. Each task is a separate observer delivery; frames fall wherever they fall.
function storm({ tasks, perTask, rendered }) {
  const host = document.getElementById('storm');
  host.style.display = rendered ? '' : 'none';
  const channel = new MessageChannel();
  let done = 0;
  return new Promise((resolve) => {
    channel.port1.onmessage = () => {
      for (let i = 0; i < perTask; i++) {
        const row = document.createElement('div');
        row.className = 'row';
        row.innerHTML = `<span>${done}</span><em>${i}</em>`;
        host.append(row);
      }
      const rows = host.children;
      for (let i = 0; i < perTask && rows.length > 200; i++) rows[0].remove();
      for (let i = 0; i < perTask && i < rows.length; i++) rows[i].firstChild.textContent = String(done + i);
      if (++done < tasks) channel.port2.postMessage(0);
      else requestAnimationFrame(() => requestAnimationFrame(() => resolve(done)));
    };
    channel.port2.postMessage(0);
  });
}

// Opens the page as the program would (document-creation scripts, then the page-load handler's evaluation).
async function openPage(browser, url, scripts, extra) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  const page = await context.newPage();
  if (extra) await page.addInitScript(extra);
  for (const s of scripts) await page.addInitScript(s.source);
  await page.goto(url);
  const cdp = await context.newCDPSession(page);
  for (const s of scripts) await cdp.send('Runtime.evaluate', { expression: s.source });
  // Thread CPU time, not wall time: on a busy machine wall time mostly measures the neighbours.
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return { context, page, cdp };
}

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  const get = (name) => list.find((m) => m.name === name)?.value ?? 0;
  return { task: get('TaskDuration'), script: get('ScriptDuration') };
}

async function measure(side, work) {
  const before = await metrics(side.cdp);
  await work(side.page);
  const after = await metrics(side.cdp);
  return { task: after.task - before.task, script: after.script - before.script };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Per round, every side does the same work; the result is the median of each side and of the per-round ratios.
async function compare(sides, work) {
  const names = Object.keys(sides);
  const rows = Object.fromEntries(names.map((n) => [n, []]));
  for (let round = 0; round < ROUNDS; round++) {
    const order = names.map((_, i) => names[(i + round) % names.length]);
    for (const name of order) rows[name].push(await measure(sides[name], work));
  }
  const summary = (key) => {
    const med = Object.fromEntries(names.map((n) => [n, median(rows[n].map((r) => r[key]))]));
    const ratio = (a, b) => median(rows[a].map((r, i) => r[key] / rows[b][i][key]));
    return { ...med, ratio: ratio('with', 'without'), overObservers: ratio('with', 'observers') };
  };
  return { task: summary('task'), script: summary('script') };
}

const ms = (seconds) => `${(seconds * 1000).toFixed(1)} ms`.padStart(10);

function report(label, m, judged) {
  const verdict = judged ? `  (target ${TARGET}x: ${m.ratio <= TARGET ? 'met' : 'NOT met'})` : '';
  console.log(
    `${label.padEnd(28)} with ${ms(m.with)}  without ${ms(m.without)}  bare observers ${ms(m.observers)}  ` +
      `with/without ${m.ratio.toFixed(3)}x  with/observers ${m.overObservers.toFixed(3)}x${verdict}`,
  );
}

const servers = await startServers({ storm: true });
const browser = await launchChromium();
try {
  const url = `${servers.origin}/reminders`;
  const sides = {
    with: await openPage(browser, url, CHOSEN),
    without: await openPage(browser, url, []),
    observers: await openPage(browser, url, [], BARE_OBSERVERS),
  };
  const styles = await sides.with.page.evaluate(() => document.querySelectorAll('style[id^="nimbo-win-"]').length);
  if (styles === 0) throw new Error('the scripts did not run; nothing to measure');

  const run = (rendered) => (page) => page.evaluate(storm, { tasks: TASKS, perTask: PER_TASK, rendered });
  // In view, the cost includes style, layout and paint of the churned rows; out of layout, what is left is the DOM
  // work itself, so the observers' share shows undiluted.
  const inView = await compare(sides, run(true));
  const outOfLayout = await compare(sides, run(false));
  const settled = await compare(sides, (page) => page.waitForTimeout(1000));

  console.log(
    `page scripts (${CHOSEN.map((s) => s.name).join(', ')}): storm of ${TASKS} tasks x ${PER_TASK} row changes; ` +
      `main-thread CPU time, medians of ${ROUNDS} rounds`,
  );
  report('storm in view: tasks', inView.task, true);
  report('storm in view: script', inView.script, false);
  report('storm out of layout: tasks', outOfLayout.task, true);
  report('storm out of layout: script', outOfLayout.script, false);
  report('settled, 1 s: tasks', settled.task, false);
  for (const side of Object.values(sides)) await side.context.close();
} finally {
  await browser.close();
  await servers.close();
}
