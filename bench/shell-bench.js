// Figures of the shell, printed as a table (no pass/fail):
//   second launch: lifetime and peak RSS of the second process, and the time
//     from its start until the running instance's page has "charge-link";
//   bridge round trip of app_info over 1,000 sequential calls (p50, p99);
//   cold start to the page's load event, its first paint and its first
//     contentful paint, and idle memory (PSS of every process), of the
//     program against a bare page in the same engine, run in turn (with, for
//     comparison, the same page served through a scheme and drawn by script);
//   cold start of the program with a journal of 100 open entries against the
//     same start with an empty journal, and how long its pool then takes to
//     ask the terminal about those in doubt (the window must not wait for it);
//   cold start of the program with a busy shop's journal (a database of
//     100,000 closed entries and 3 in doubt, written by bench_journal_scale)
//     against the empty journal: to the page's paints and to the program
//     ready to take a payment (page loaded and the journal's start, with its
//     whole-file check, ended: the first money_status after the load event
//     that is no longer "getting_ready").
// Run: TARVO_POS_BIN=build/bin/tarvo-pos TARVO_BENCH_BARE=build/bin/tarvo-bench-bare-page \
//        node bench/shell-bench.js
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Env, repoRoot, runCommand, waitFor } from '../tests/e2e/harness.js';
import { installProgramCopy, startDevService, startTerminalSim } from '../tests/e2e/stand-ins.js';
import { busyLabel, useJournal, writeBusyJournal } from './busy-journal.js';

// Cold starts vary by tens of milliseconds from one to the next on a small
// machine (batches of 9 pairs of the same binaries gave medians 1.04x to
// 1.28x apart), so the start figures take many pairs; memory is steady and
// is read in the first few.
const runs = Number(process.env.TARVO_BENCH_RUNS ?? 25);
const memoryRuns = Number(process.env.TARVO_BENCH_MEMORY_RUNS ?? 5);
const launches = Number(process.env.TARVO_BENCH_LAUNCHES ?? 30);
// Starts of each journal variant, interleaved with the first pairs above
// (0 leaves the variant out).
const journalRuns = Number(process.env.TARVO_BENCH_JOURNAL_RUNS ?? 20);
const bare = process.env.TARVO_BENCH_BARE ??
  path.join(path.dirname(process.env.TARVO_POS_BIN ?? path.join(repoRoot, 'build', 'bin', 'x')),
    'tarvo-bench-bare-page');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const median = (values) => quantile(values, 0.5);
const rows = [];
const row = (what, value, unit, target = '') => rows.push({ what, value, unit, target });

// PSS of a process group, from smaps_rollup, in MiB.
async function groupPss(pid) {
  const ps = await runCommand('ps', ['-o', 'pid=', '-g', String(pid)]);
  let kib = 0;
  for (const p of ps.stdout.split(/\s+/).filter(Boolean)) {
    try {
      const text = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      kib += Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
    } catch { /* ended meanwhile */ }
  }
  return kib / 1024;
}

// Spawn to the page's load event, its first paint (the first frame of the
// page; the program's is its title bar over the empty splash) and its first
// contentful paint (the first frame with text or an image; the program's is
// the sign-in screen, drawn once app_info has answered), in ms, from the
// page's own clock.
async function startTimes(app) {
  const t = await waitFor(() => app.page.evaluate(() => {
    const first = performance.getEntriesByName('first-paint')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    const load = performance.timing.loadEventEnd;
    return first && paint && load ? {
      load,
      first: performance.timeOrigin + first.startTime,
      paint: performance.timeOrigin + paint.startTime,
    } : null;
  }), { what: 'the load event and the first paints' });
  return {
    load: t.load - app.spawnTime,
    first: Math.round(t.first - app.spawnTime),
    paint: Math.round(t.paint - app.spawnTime),
  };
}

async function secondLaunch(env) {
  const app = await env.launch();
  await app.page.evaluate(() => {
    window.__benchLinks = [];
    window.__tarvo.listen('charge-link', () => window.__benchLinks.push(Date.now()));
  });
  const lifetimes = [];
  const rss = [];
  const handover = [];
  for (let i = 0; i < launches; i += 1) {
    const before = await app.page.evaluate(() => window.__benchLinks.length);
    const start = Date.now();
    const result = await runCommand('/usr/bin/time', ['-f', '%e %M', process.env.TARVO_POS_BIN,
      `tarvo-billing://charge/bench-${i}`], { env: env.programEnv() });
    if (result.status !== 0) throw new Error(`second launch failed: ${result.stderr}`);
    const [, maxKb] = result.stderr.trim().split('\n').pop().split(' ').map(Number);
    lifetimes.push(Date.now() - start);
    rss.push(maxKb / 1024);
    const seen = await waitFor(() => app.page.evaluate(
      (n) => (window.__benchLinks.length > n ? window.__benchLinks[n] : 0), before),
    { what: 'charge-link in the page' });
    handover.push(seen - start);
    await sleep(50);
  }
  row('second launch: process lifetime (median)', median(lifetimes), 'ms');
  row('second launch: peak RSS (max)', Math.max(...rss).toFixed(1), 'MiB', '<= 15');
  row('second launch: start to "charge-link" in the page (median)', median(handover), 'ms', '<= 25');
  row('second launch: start to "charge-link" in the page (p90)', quantile(handover, 0.9), 'ms');

  const times = await app.page.evaluate(async () => {
    const out = [];
    for (let i = 0; i < 1000; i += 1) {
      const t = performance.now();
      await window.__tarvo.invoke('app_info');
      out.push(performance.now() - t);
    }
    return out;
  });
  row('bridge: app_info round trip p50 (1,000 calls)', quantile(times, 0.5).toFixed(2), 'ms', '<= 1');
  row('bridge: app_info round trip p99 (1,000 calls)', quantile(times, 0.99).toFixed(2), 'ms', '<= 3');
}

// The three programs started in turn: the program, the bare page (the
// yardstick the targets name) and the same one-line page served through a
// scheme handler and drawn by one script (what any page built like ours pays;
// printed for comparison, no target).
const starters = {
  program: {},
  bare: { program: bare },
  scheme: { program: bare, args: ['--through-scheme'] },
};

async function coldStarts(variants = {}) {
  const every = { ...starters, ...variants };
  const seen = Object.fromEntries(Object.keys(every).map(
    (which) => [which, { load: [], first: [], paint: [], ready: [], pss: [], left: [],
      settled: [] }]));
  const coldStart = async (which, measured, withMemory) => {
    const env = await Env.create({ ownDisplay: true, language: 'en_US' });
    try {
      const starter = every[which];
      const app = await env.launch(starter.prepare ? await starter.prepare(env) : starter);
      const times = await startTimes(app);
      const ready = starter.journal ? await readyForPayment(app) : null;
      const journal = starter.settling ? await starter.settling(env, app) : null;
      await app.detach();
      if (!measured) return;
      for (const key of ['load', 'first', 'paint']) seen[which][key].push(times[key]);
      if (ready !== null) seen[which].ready.push(ready);
      if (journal) {
        seen[which].left.push(journal.left);
        seen[which].settled.push(journal.settled);
      }
      if (!withMemory) return;
      // Idle memory once the start has settled: the compositor keeps the
      // raster buffers of the first frames for a few seconds before it lets
      // them go (measured: the program's figure drops by ~3.5 MiB between 3 s
      // and 6 s after the load event, then stays; the bare page's does not move).
      await sleep(10000);
      seen[which].pss.push(await groupPss(app.pid));
    } finally {
      await env.close();
    }
  };
  // One start of each first, unmeasured: the first start after a build also
  // pays for reading the libraries from disk, which is not what is compared.
  for (const which of Object.keys(every)) await coldStart(which, false);
  for (let i = 0; i < runs; i += 1) {
    for (const which of Object.keys(starters)) {
      await coldStart(which, true, which !== 'scheme' && i < memoryRuns);
    }
    if (i >= journalRuns) continue;
    for (const which of Object.keys(variants)) await coldStart(which, true, false);
  }
  const measures = [
    ['load', 'page loaded', 'cold start ratio'],
    ['first', 'first paint', 'cold start ratio to first paint'],
    ['paint', 'first contentful paint', 'cold start ratio to first contentful paint'],
  ];
  for (const [key, what, ratio] of measures) {
    const p = median(seen.program[key]);
    const b = median(seen.bare[key]);
    const sc = median(seen.scheme[key]);
    row(`cold start to ${what}: program (median)`, p, 'ms');
    row(`cold start to ${what}: bare page (median)`, b, 'ms');
    row(`${ratio} program / bare`, (p / b).toFixed(2), 'x', '<= 1.1');
    row(`cold start to ${what}: bare page through a scheme, one script (median)`, sc, 'ms');
    row(`${ratio} program / that page`, (p / sc).toFixed(2), 'x');
  }
  const pm = median(seen.program.pss);
  const bm = median(seen.bare.pss);
  row('idle memory, all processes (PSS): program', pm.toFixed(0), 'MiB');
  row('idle memory, all processes (PSS): bare page', bm.toFixed(0), 'MiB');
  row('idle memory ratio program / bare', (pm / bm).toFixed(2), 'x', '<= 1.1');
  if (!variants.emptyJournal || !variants.openEntries) return;

  const n = seen.openEntries.load.length;
  const label = `${openEntries} open journal entries`;
  for (const [key, what, ratio] of measures) {
    const p = median(seen.program[key]);
    const e = median(seen.emptyJournal[key]);
    const o = median(seen.openEntries[key]);
    row(`cold start to ${what}: program, terminal set, empty journal (median of ${n})`, e, 'ms');
    row(`cold start to ${what}: program, terminal set, ${label} (median of ${n})`, o, 'ms');
    row(`${ratio} ${label} / empty journal`, (o / e).toFixed(2), 'x', '~1, within noise');
    row(`${ratio} ${label} / program`, (o / p).toFixed(2), 'x');
  }
  row(`${label}: start to ready for a payment (median of ${n})`, median(seen.openEntries.ready),
    'ms');
  row(`${label}: still in doubt once the page had loaded and painted (median)`,
    median(seen.openEntries.left), `of ${openEntries / 2}`);
  const settled = seen.openEntries.settled.filter(Number.isFinite);
  row(`${label}: start to the terminal asked its last sale (median of ${settled.length}/${n})`,
    settled.length ? median(settled) : '-', 'ms');
  if (!variants.busyJournal) return;

  // The busy shop: the target is the start the operator waits for, within
  // 20 % of the empty journal's.
  for (const [key, what] of measures) {
    const b = median(seen.busyJournal[key]);
    row(`cold start to ${what}: program, terminal set, ${busyLabel} (median of ${n})`, b, 'ms');
    row(`cold start ratio to ${what} ${busyLabel} / empty journal`,
      (b / median(seen.emptyJournal[key])).toFixed(2), 'x', '<= 1.2');
  }
  const e = median(seen.emptyJournal.ready);
  const b = median(seen.busyJournal.ready);
  row(`cold start to ready for a payment: program, terminal set, empty journal (median of ${n})`,
    e, 'ms');
  row(`cold start to ready for a payment: program, terminal set, ${busyLabel} (median of ${n})`,
    b, 'ms');
  row(`cold start ratio to ready for a payment ${busyLabel} / empty journal`, (b / e).toFixed(2),
    'x', '<= 1.2');
}

// Spawn to the program ready to take a payment, in ms: the first
// money_status after the load event that no longer says "getting_ready"
// (asked every 5 ms; a journal whose start ended before the load event
// reads as ready at the first ask).
async function readyForPayment(app) {
  const at = await waitFor(async () => {
    const status = await app.call('money_status');
    return status && status.getting_ready !== true ? Date.now() : null;
  }, { interval: 5, timeout: 60000, what: 'the journal to be ready' });
  return at - app.spawnTime;
}

// The program as it starts at the counter after a bad day: the terminal port
// set, the simulated terminal on it and the billing stand-in running (on
// loopback), started from a copy with the SDK stand-ins beside it, signed out
// (the session ran out overnight), so the window comes up with the sign-in
// screen as in the plain start. The data folder holds either no journal or
// the largest one the program keeps: its 200 closed entries and 100 open
// ones. Half are "asked": after start the pool connects to the terminal and
// asks its last sale; it has none, and an empty record after a restart of
// the program proves nothing, so they stay in doubt for the operator. Half
// are "approved": signed out, the outbox leaves them for the next sign-in.
const openEntries = 100;
const closedEntries = 200;
const appId = 'br.com.tarvo.billingpos';

function journalEntry(n, status, at) {
  const reference = `REF-${n}`;
  const sold = status === 'approved' || status === 'recorded';
  return {
    id: `${at}-${n}`, kind: 'sale', charge_id: `ch_bench_${n}`, org_id: 'org_demo', mode: 'dev',
    status, started_at: at, answered_at: status === 'asked' ? 0 : at + 9000,
    amount: 1990 + 10 * n, user_reference: reference, method: 'credit', installments: 1,
    recovered: false,
    result: sold ? {
      message: 'TRANSAÇÃO APROVADA', transaction_code: String(7310000 + n).padStart(32, '0'),
      date: '14/06/2024', time: '10:41:07', host_nsu: String(100000000000 + n),
      card_brand: 'MASTERCARD', bin: '522688', holder: '4411', user_reference: reference,
      terminal_serial_number: 'PAX-D195-0012345678',
    } : {},
    note: status === 'asked' ? 'Sem resposta do terminal' : '',
    record_attempts: 0, next_record_at: 0,
  };
}

// Oldest first, a minute apart, ending an hour ago; one closed sale in ten
// declined; the open ones alternate asked and approved.
function journalFile() {
  const total = closedEntries + openEntries;
  const start = Date.now() - 3600000 - 60000 * total;
  const entries = [];
  for (let n = 0; n < total; n += 1) {
    const open = n - closedEntries;
    const status = open < 0 ? (n % 10 === 3 ? 'no_sale' : 'recorded')
      : (open % 2 === 0 ? 'asked' : 'approved');
    entries.push(journalEntry(n, status, start + 60000 * n));
  }
  return `${JSON.stringify({ version: 1, entries }, null, 1)}\n`;
}

async function journalVariants(started) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-bench-journal-'));
  started.push({ stop: async () => fs.rmSync(dir, { recursive: true, force: true }) });
  const service = await startDevService();
  started.push(service);
  const terminal = await startTerminalSim(path.join(dir, 'sim'), { scenario: 'approve' });
  started.push(terminal);
  const program = installProgramCopy(dir);
  const journal = journalFile();
  const env = {
    TARVO_POS_ACCOUNTS_URL: service.url,
    TARVO_POS_API_URL: service.url,
    TARVO_POS_CLIENT_ID: service.clientId,
    TARVO_POS_CLIENT_SECRET: service.clientSecret,
    TARVO_POS_SYSROOT: terminal.sysroot,
  };
  const dataDir = (e) => path.join(e.dirs.XDG_DATA_HOME, appId);
  const prepare = (withJournal) => async (e) => {
    const data = dataDir(e);
    fs.mkdirSync(data, { recursive: true, mode: 0o700 });
    const write = (name, text) => fs.writeFileSync(path.join(data, name), text, { mode: 0o600 });
    write('settings.json', `${JSON.stringify({ org_id: 'org_demo', mode: 'dev',
      com_port: terminal.port }, null, 2)}\n`);
    if (withJournal) write('sales-journal.json', journal);
    await terminal.clearRequests();
    return { program, env };
  };
  // Entries in doubt as the journal stands (read through Debian's sqlite3
  // shell, a reader that never blocks the program's writes). Before the old
  // file has moved in, all of them.
  const inDoubt = (e) => {
    try {
      return Number(execFileSync('sqlite3', ['-readonly',
        path.join(dataDir(e), 'sales-journal.db'),
        "SELECT count(*) FROM entries WHERE status = 'asked'"], { encoding: 'utf8' }).trim());
    } catch {
      return openEntries / 2;
    }
  };
  // When the pool asked the terminal its last sale (the simulator's own time
  // stamp of the request).
  const settling = async (e, app) => {
    const left = inDoubt(e);
    const askedAt = await waitFor(async () => {
      const last = (await terminal.requests()).find((r) => r.kind === 'LAST');
      return last ? last.at : null;
    }, { timeout: 30000, what: "the pool to ask the terminal's last sale" })
      .catch(() => Infinity);
    return { left, settled: askedAt - app.spawnTime };
  };
  const variants = {
    emptyJournal: { prepare: prepare(false), journal: true },
    openEntries: { prepare: prepare(true), settling, journal: true },
  };
  // The busy shop's database, written once; each start gets a fresh copy.
  const busyDir = path.join(dir, 'busy');
  if (!writeBusyJournal(busyDir)) return variants;
  variants.busyJournal = {
    prepare: async (e) => {
      const started = await prepare(false)(e);
      useJournal(dataDir(e), busyDir);
      return started;
    },
    journal: true,
  };
  return variants;
}

const env = await Env.create({ ownDisplay: true, language: 'en_US' });
try {
  await secondLaunch(env);
} finally {
  await env.close();
}
if (fs.existsSync(bare)) {
  const started = [];
  try {
    await coldStarts(journalRuns > 0 ? await journalVariants(started) : {});
  } finally {
    for (const s of started.reverse()) await s.stop();
  }
} else {
  console.error(`bare page program not found (${bare}); build the target tarvo-bench-bare-page`);
}

const width = Math.max(...rows.map((r) => r.what.length));
console.log(`${'measure'.padEnd(width)}  ${'value'.padStart(8)}  unit  target`);
for (const r of rows) {
  console.log(`${r.what.padEnd(width)}  ${String(r.value).padStart(8)}  ${r.unit.padEnd(4)}  ${r.target}`);
}
