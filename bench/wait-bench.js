// The operator's wait for a charge link (figures only, no pass/fail): from the
// second launch that carries `tarvo-billing://charge/ID` (Date.now() just
// before it is spawned) to
//   (a) the charge's amount painted on the receipt: the Element Timing entry
//       "charge-amount", performance.timeOrigin + renderTime, and
//   (b) the payment request at the terminal: the simulator's own time stamp
//       of the PAY request (wall clock, when its bytes were complete).
// The program runs signed in and hidden in the tray, its terminal chosen
// (com_port) but not connected before the first link; the terminal approves
// at once. Each combination of a slow charge fetch (billing stand-in) and a
// slow greeting (terminal) is measured on the first link after start (a
// fresh program per round) and on later links of a running program, whose
// terminal is then connected; every flow ends and its window hides before the
// next link. A third variant sends each link after the hidden program has
// rested for a while with TARVO_POS_DISCARD_AFTER_MS set: the page is frozen
// after a few seconds at rest and discarded that long after, and a link wakes
// it. The engine keeps a page under a debugger from resting, so the bench
// lets go of the page for the rest and attaches again once the payment
// reached the terminal (both figures are time stamps, read afterwards); a
// discarded page loads again as a new target, so it is looked up again by
// URL, and its rows count the links that found it reloaded. Last, a charge
// of 100,000 line items (a 5 MB answer from billing) beside an ordinary one,
// each on a running program. And a busy shop's journal: the program started
// on a database of 100,000 closed entries and 3 in doubt (written by
// bench_journal_scale) against the same program on an empty journal, in
// turn: the first link after start and later links.
//
// One program and three links go first, unmeasured (warm caches for all).
// Rows give the median total and the program's own share: the total less the
// delays the stand-ins were told to add (for (a) the billing delay; for (b)
// the larger of billing and greeting delay when the flow had to connect the
// terminal, else the billing delay).
// Prints tab-separated rows: measure, value, unit, target.
// Run: TARVO_POS_BIN=build/bin/tarvo-pos TARVO_E2E_X11_WINDOW=... node bench/wait-bench.js
// Counts: TARVO_BENCH_WAIT_ROUNDS (fresh programs per combination, 5),
// TARVO_BENCH_WAIT_LINKS (later links per combination, 9),
// TARVO_BENCH_DISCARD_LINKS (links in the discarded-page variant, 4),
// TARVO_BENCH_HUGE_ROUNDS (pairs of ordinary and 100,000-line charges, 3),
// TARVO_BENCH_DISCARD_REST_MS (hidden rest before each of them, 7000: the
// few seconds before the freeze plus the discard delay, with room to spare),
// TARVO_BENCH_BUSY_ROUNDS (starts on each journal, 5; later links per start,
// 3). The busy journal (bench/busy-journal.js) is left out when its writer
// was not built.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import { Env, waitFor } from '../tests/e2e/harness.js';
import { PageView } from '../tests/e2e/page-view.js';
import { startStandIns } from '../tests/e2e/stand-ins.js';
import { busyLabel, busyOpen, useJournal, writeBusyJournal } from './busy-journal.js';

const rounds = Number(process.env.TARVO_BENCH_WAIT_ROUNDS ?? 5);
const laterLinks = Number(process.env.TARVO_BENCH_WAIT_LINKS ?? 9);
const discardLinks = Number(process.env.TARVO_BENCH_DISCARD_LINKS ?? 4);
const hugeRounds = Number(process.env.TARVO_BENCH_HUGE_ROUNDS ?? 3);
const busyRounds = Number(process.env.TARVO_BENCH_BUSY_ROUNDS ?? 5);
const busyLaterLinks = 3;
const appId = 'br.com.tarvo.billingpos';
const billingDelays = [0, 150];
const greetingDelays = [0, 1500];
const discardAfterMs = 1500;
const restBeforeDiscardedLink = Number(process.env.TARVO_BENCH_DISCARD_REST_MS ?? 7000);
// After start-up the program settles its journal once; the link comes after.
const settleAfterStart = 1000;
const firstTarget = '<= 150';
const laterTarget = '<= 50';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const link = (id) => `tarvo-billing://charge/${id}?org=org_demo&mode=dev`;

const env = await Env.create({ ownDisplay: true, tray: true, language: 'en_US' });
const started = [];
const rows = [];
let app;
try {
  const { service, terminal } = await startStandIns(env, started, { scenario: 'approve' });
  const base = { ...env.options.env };
  let charges = 0;

  // The page as it is now: a discarded page comes back as a new target.
  const currentPage = async () => {
    if (!app.browser) {
      app.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${app.port}`,
        defaultViewport: null });
    }
    app.page = await waitFor(async () => {
      const pages = await app.browser.pages();
      const page = pages.find((p) => p.url().startsWith('tarvo://app/'));
      if (!page) return null;
      await page.evaluate(() => document.readyState);
      return page;
    }, { what: 'the tarvo://app page' });
    return app.page;
  };

  const launch = async (extra = {}) => {
    env.options.env = { ...base, ...extra };
    app = await env.launch();
    await new PageView(app).until((s) => s.idle || s.login, 'the idle panel or sign-in');
    return app;
  };
  // Once the journal has nothing open (but the `doubts` the round planted),
  // so the next start has nothing to settle with the terminal.
  const stop = async (doubts = 0) => {
    await waitFor(async () => {
      const status = await app.call('money_status');
      return status.busy === null && status.awaiting_recording === 0
        && status.in_doubt <= doubts;
    }, { what: 'the journal to settle' }).catch(() => {});
    await app.detach();
    await app.child.stop();
  };
  const hidden = () => waitFor(async () => (await (await currentPage()).evaluate(
    () => document.visibilityState === 'hidden' && !!document.querySelector('section.reader.idle'))),
  { what: 'the flow to end and the window to hide' });

  // Signed in once; later programs start signed in and hidden. The terminal
  // is chosen but left unconnected.
  await launch();
  const view = new PageView(app);
  await view.press('Sign in with Tarvo');
  await view.until((s) => s.idle, 'the idle panel after signing in');
  await app.call('update_settings',
    { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
  await stop();

  const fresh = async (extra) => {
    await launch(extra);
    await waitFor(async () => (await app.visibility()) === 'hidden',
      { timeout: 10000, what: 'the program to start hidden' }).catch(() => {});
    await sleep(settleAfterStart);
  };

  // When the amount of the flow that started at `since` was painted, epoch ms,
  // and whether the page's document was loaded after `since` (a page woken
  // from a discard).
  const amountPainted = async (since) => {
    const page = await currentPage();
    const at = await page.evaluate((after) => new Promise((resolve) => {
      const observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (entry.identifier !== 'charge-amount') continue;
          const epoch = performance.timeOrigin + (entry.renderTime || entry.loadTime);
          if (epoch >= after) {
            observer.disconnect();
            resolve(epoch);
          }
        }
      });
      observer.observe({ type: 'element', buffered: true });
      setTimeout(() => { observer.disconnect(); resolve(null); }, 30000);
    }), since);
    if (at === null) throw new Error('the amount was never painted');
    return { at, reloaded: await page.evaluate(() => performance.timeOrigin) > since };
  };

  // One link, measured: { amount, pay, connected } in ms from the spawn.
  // `lineItems`: that many line items on the charge (its receipt shows the
  // first few hundred and how many more).
  const oneLink = async (billingMs, { lineItems = 0 } = {}) => {
    charges += 1;
    const id = `wait_${charges}`;
    await service.control('POST', 'charges', {
      id, status: 'PENDING', amount: 1990 + charges, currency: 'brl', description: `Wait ${id}`,
      item: { name: `Item ${id}` },
      tap_to_pay: { type: 'credit', installments: 1, user_reference: `WAIT${charges}` },
      ...(lineItems > 0 ? { metadata: { line_items: Array.from({ length: lineItems },
        (_, i) => ({ title: `Item ${i + 1}`, amount: 1, quantity: 1 })) } } : {}),
    });
    if (billingMs > 0) await service.delayChargeFetch(id, billingMs);
    await terminal.clearRequests();
    const spawnedAt = Date.now();
    const run = await env.run([link(id)]);
    if (run.status !== 0) throw new Error(`the second launch ended with ${run.status}: ${run.stderr}`);
    const requests = await waitFor(async () => {
      const list = await terminal.requests();
      return list.some((r) => r.kind === 'PAY') ? list : null;
    }, { interval: 20, what: 'the payment request at the terminal' });
    const paidAt = requests.find((r) => r.kind === 'PAY').at;
    const painted = await amountPainted(spawnedAt);
    await waitFor(async () => (await service.charge(id)).status === 'PAID',
      { what: `the charge ${id} to be recorded` });
    return {
      amount: painted.at - spawnedAt,
      reloaded: painted.reloaded,
      pay: paidAt - spawnedAt,
      connected: !requests.some((r) => r.kind === 'HELO'),
    };
  };

  const addRows = (label, samples, billingMs, greetingMs, target, { countReloads = false } = {}) => {
    const n = samples.length;
    const amount = samples.map((s) => s.amount);
    const pay = samples.map((s) => s.pay);
    const payOwn = samples.map((s) => s.pay - (s.connected ? billingMs : Math.max(billingMs,
      greetingMs)));
    const connecting = samples.filter((s) => !s.connected).length;
    const reloads = countReloads ? `, ${samples.filter((s) => s.reloaded).length} reloaded` : '';
    rows.push([`wait: link → amount painted, ${label} (median of ${n}${reloads})`,
      median(amount).toFixed(0), 'ms', '']);
    rows.push([`wait: link → amount painted, ${label}, program's share`,
      median(amount.map((v) => v - billingMs)).toFixed(0), 'ms', target]);
    rows.push([`wait: link → payment at terminal, ${label} (median of ${n}, ` +
      `${connecting} connecting)`, median(pay).toFixed(0), 'ms', '']);
    rows.push([`wait: link → payment at terminal, ${label}, program's share`,
      median(payOwn).toFixed(0), 'ms', target]);
  };

  // One program and a few links, not measured: the first combination would
  // otherwise also pay for the machine's cold caches (files, the display, the
  // stand-ins), which every later one finds warm.
  await fresh();
  for (let n = 0; n < 3; n += 1) {
    await oneLink(0);
    await hidden();
  }
  await stop();

  for (const billingMs of billingDelays) {
    for (const greetingMs of greetingDelays) {
      await terminal.greeting(greetingMs);
      const first = [];
      const later = [];
      for (let round = 0; round < rounds; round += 1) {
        await fresh();
        first.push(await oneLink(billingMs));
        if (round === 0) {
          for (let n = 0; n < laterLinks; n += 1) {
            await hidden();
            later.push(await oneLink(billingMs));
          }
        }
        await stop();
      }
      const label = `billing +${billingMs}, greeting +${greetingMs} ms`;
      addRows(`first link, ${label}`, first, billingMs, greetingMs, firstTarget);
      addRows(`later links, ${label}`, later, billingMs, greetingMs, laterTarget);
    }
  }

  // Links to a program whose page rested hidden long enough to be discarded.
  await terminal.greeting(0);
  await fresh({ TARVO_POS_DISCARD_AFTER_MS: String(discardAfterMs) });
  await oneLink(0);  // connects the terminal
  const rested = [];
  for (let n = 0; n < discardLinks; n += 1) {
    await hidden();
    await app.detach();
    await sleep(restBeforeDiscardedLink);
    rested.push(await oneLink(0));
  }
  await stop();
  addRows(`later links from a discarded page (${restBeforeDiscardedLink / 1000} s hidden, ` +
    `discard after ${discardAfterMs} ms)`, rested, 0, 0, firstTarget, { countReloads: true });

  // A charge of 100,000 line items: the whole road, billing's 5 MB answer
  // through the shell to the painted amount, beside the same program's
  // ordinary charge.
  await fresh();
  await oneLink(0);  // connects the terminal
  const ordinary = [];
  const huge = [];
  for (let n = 0; n < hugeRounds; n += 1) {
    await hidden();
    ordinary.push(await oneLink(0));
    await hidden();
    huge.push(await oneLink(0, { lineItems: 100_000 }));
  }
  await stop();
  rows.push([`wait: link → amount painted, ordinary charge (median of ${hugeRounds})`,
    median(ordinary.map((s) => s.amount)).toFixed(0), 'ms', laterTarget]);
  rows.push([`wait: link → amount painted, charge of 100,000 line items (median of ${hugeRounds})`,
    median(huge.map((s) => s.amount)).toFixed(0), 'ms', '< 1000']);

  // A busy shop's journal against an empty one, started in turn; the target
  // is the busy journal's time within 20 % of the empty one's.
  const busyDir = busyRounds > 0 ? fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-bench-busy-')) : '';
  if (busyDir) started.push({ stop: async () => fs.rmSync(busyDir, { recursive: true, force: true }) });
  if (busyDir && writeBusyJournal(busyDir)) {
    const data = path.join(env.dirs.XDG_DATA_HOME, appId);
    const journalOf = (busy) => useJournal(data, busy ? busyDir : null);
    const seen = { empty: { first: [], later: [] }, busy: { first: [], later: [] } };
    for (let round = 0; round < busyRounds; round += 1) {
      for (const which of ['empty', 'busy']) {
        journalOf(which === 'busy');
        await fresh();
        seen[which].first.push(await oneLink(0));
        for (let n = 0; n < busyLaterLinks; n += 1) {
          await hidden();
          seen[which].later.push(await oneLink(0));
        }
        await stop(which === 'busy' ? busyOpen : 0);
      }
    }
    journalOf(false);
    for (const [link, key] of [['first link', 'first'], ['later links', 'later']]) {
      const e = median(seen.empty[key].map((s) => s.pay));
      const b = median(seen.busy[key].map((s) => s.pay));
      const n = seen.busy[key].length;
      rows.push([`wait: link → payment at terminal, ${link}, empty journal (median of ${n})`,
        e.toFixed(0), 'ms', '']);
      rows.push([`wait: link → payment at terminal, ${link}, ${busyLabel} (median of ${n})`,
        b.toFixed(0), 'ms', '']);
      rows.push([`wait: link → payment at terminal, ${link}, ${busyLabel} / empty journal`,
        (b / e).toFixed(2), 'x', '<= 1.2']);
    }
  }

  for (const r of rows) console.log(r.join('\t'));
} finally {
  await env.close();
  for (const s of started.reverse()) await s.stop();
}
