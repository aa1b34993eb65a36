// Figures of the program as it spends the day in the tray (no pass/fail):
// signed in and started again, so that its window is never shown (as at
// logon), against the bare page started with --hidden, in the same engine.
// For every process of each one's process group (the web engine's helper
// processes too): PSS at the end of the window, CPU time (user + system)
// over the window, and each thread's context switches (voluntary and not)
// over the window; the threads of the program that woke more than once a
// minute (voluntary switches: each wake-up ends in one) are listed on stderr
// (process, thread, wake-ups). The page is let go about 35 s after start, so
// a window that begins at 45 s may hold the end of that one-off work;
// TARVO_IDLE_SETTLE_S=100 measures well after it.
//
// Each round: a fresh display with a tray host, the stand-in service and
// simulated terminal (no terminal configured), the program signed in through
// the stand-in browser, quit and started again; then, on a display of its
// own, the bare page. The two start one after the other, so neither start
// competes with the other for the two cores, and then sit idle side by side:
// each is measured over its own window, SETTLE seconds after it was ready,
// and the two windows overlap almost whole, so both see the same load from
// whatever else runs on the machine. No debugging client stays attached
// while they sit: one can keep the engine busy.
//
// Environment: TARVO_IDLE_ROUNDS (5), TARVO_IDLE_SETTLE_S (45),
// TARVO_IDLE_WINDOW_S (60); TARVO_IDLE_FLAGS: the engine switches of the
// program alone (QTWEBENGINE_CHROMIUM_FLAGS, in place of the harness's own),
// for trials of one switch against none; TARVO_IDLE_SCREENSHOT=name: after
// the last round, the program's window is shown and captured to
// tests/artifacts/e2e/name.png (to compare what it draws with and without a
// switch).
// Prints tab-separated rows: measure, value, unit, target.
// Run: TARVO_POS_BIN=build/bin/tarvo-pos TARVO_BENCH_BARE=build/bin/tarvo-bench-bare-page \
//        TARVO_E2E_X11_WINDOW=build/tests/e2e/tarvo-e2e-x11-window node bench/idle-bench.js
import fs from 'node:fs';
import path from 'node:path';

import { Env, repoRoot, runCommand, waitFor } from '../tests/e2e/harness.js';
import { startStandIns } from '../tests/e2e/stand-ins.js';

const rounds = Number(process.env.TARVO_IDLE_ROUNDS ?? 5);
const settleMs = 1000 * Number(process.env.TARVO_IDLE_SETTLE_S ?? 45);
const windowS = Number(process.env.TARVO_IDLE_WINDOW_S ?? 60);
const flags = process.env.TARVO_IDLE_FLAGS;
const screenshot = process.env.TARVO_IDLE_SCREENSHOT;
const bare = process.env.TARVO_BENCH_BARE ??
  path.join(path.dirname(process.env.TARVO_POS_BIN ?? path.join(repoRoot, 'build', 'bin', 'x')),
    'tarvo-bench-bare-page');
if (!fs.existsSync(bare)) throw new Error(`bare page program not found: ${bare}`);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const perMinute = 60 / windowS;
const ticksPerSecond = Number((await runCommand('getconf', ['CLK_TCK'])).stdout.trim()) || 100;

const read = (file) => { try { return fs.readFileSync(file, 'utf8'); } catch { return null; } };

// Fields of /proc/<pid>/stat after the command name (which may hold spaces):
// [0] is the state, [2] the process group, [11] utime, [12] stime.
function statFields(file) {
  const text = read(file);
  return text ? text.slice(text.lastIndexOf(')') + 2).split(' ') : null;
}

// A process's name as the engineer reads it: its command, and for the
// engine's helpers their kind (renderer, gpu-process, utility, zygote).
// A renderer forked by the zygote keeps the zygote's command line, and is
// told by its compositor thread.
function processName(pid) {
  const comm = (read(`/proc/${pid}/comm`) ?? '?').trim();
  const type = /--type=([\w-]+)/.exec((read(`/proc/${pid}/cmdline`) ?? '').replace(/\0/g, ' '));
  if (!type) return comm;
  const threads = fs.readdirSync(`/proc/${pid}/task`).map(
    (tid) => (read(`/proc/${pid}/task/${tid}/comm`) ?? '').trim());
  return `${comm}[${threads.includes('Compositor') ? 'renderer' : type[1]}]`;
}

const kib = (rollup, key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);

// Every process whose process group is `group`, with its CPU ticks and, per
// thread, its context switches; PSS (KiB) when asked for.
function sample(group, { pss = false } = {}) {
  const processes = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = statFields(`/proc/${entry}/stat`);
    if (!stat || Number(stat[2]) !== group) continue;
    const threads = new Map();
    for (const tid of fs.readdirSync(`/proc/${entry}/task`, { withFileTypes: false })) {
      const status = read(`/proc/${entry}/task/${tid}/status`);
      if (!status) continue;
      const count = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
      threads.set(tid, {
        name: (read(`/proc/${entry}/task/${tid}/comm`) ?? '?').trim(),
        switches: count('voluntary_ctxt_switches') + count('nonvoluntary_ctxt_switches'),
        // A thread that wakes, works and waits again gives up the processor
        // once of its own accord: its wake-ups are its voluntary switches
        // (being preempted while it works is not another wake-up).
        wakes: count('voluntary_ctxt_switches'),
      });
    }
    const rollup = pss ? read(`/proc/${entry}/smaps_rollup`) : null;
    processes.set(entry, {
      name: processName(entry),
      ticks: Number(stat[11]) + Number(stat[12]),
      threads,
      pssKib: rollup ? kib(rollup, 'Pss') : 0,
      ussKib: rollup ? kib(rollup, 'Private_Clean') + kib(rollup, 'Private_Dirty') : 0,
    });
  }
  return processes;
}

// Sits SETTLE from `readyAt`, then measures over WINDOW. A process or
// thread born in the window counts from zero; one that ended in it is gone
// with its counts (the wake-ups then read low, never high).
async function measure(pid, readyAt) {
  await sleep(Math.max(0, readyAt + settleMs - Date.now()));
  const before = sample(pid, { pss: true });
  const start = Date.now();
  await sleep(windowS * 1000);
  const after = sample(pid, { pss: true });
  const seconds = (Date.now() - start) / 1000;
  let pssKib = 0;
  let ussKib = 0;
  let ticks = 0;
  let switches = 0;
  let threadCount = 0;
  const busy = [];
  const each = [];
  for (const [p, now] of after) {
    const was = before.get(p);
    pssKib += now.pssKib;
    ussKib += now.ussKib;
    each.push(`${now.name} ${(now.pssKib / 1024).toFixed(1)} MiB`);
    ticks += now.ticks - (was?.ticks ?? 0);
    for (const [tid, thread] of now.threads) {
      const n = thread.switches - (was?.threads.get(tid)?.switches ?? 0);
      const wakes = thread.wakes - (was?.threads.get(tid)?.wakes ?? 0);
      threadCount += 1;
      switches += n;
      if (wakes * 60 / seconds > 1) {
        busy.push({ process: now.name, pid: p, thread: thread.name, n: wakes });
      }
    }
  }
  const scale = 60 / seconds;
  let pssStartKib = 0;
  for (const [, was] of before) pssStartKib += was.pssKib;
  return {
    pssStartMib: pssStartKib / 1024,
    pssMib: pssKib / 1024,
    ussMib: ussKib / 1024,
    cpuMsPerMin: (ticks * 1000 / ticksPerSecond) * scale,
    switchesPerMin: switches * scale,
    processes: after.size,
    threads: threadCount,
    busy: busy.sort((a, b) => b.n - a.n),
    each,
  };
}

// The program signed in, then quit and started again: it comes up hidden,
// in the tray. Resolves the running app once its page is up, checked and
// left alone.
async function startProgram(env, started) {
  await startStandIns(env, started);
  const engine = flags === undefined ? {} : { QTWEBENGINE_CHROMIUM_FLAGS: flags };
  const first = await env.launch({ env: engine });
  await first.call('login');
  await first.detach();
  await first.child.stop();
  const app = await env.launch({ env: engine });
  const info = await app.call('app_info');
  if (!info.user) throw new Error('the program did not start signed in');
  if (await app.visibility() !== 'hidden' || await app.mainWindowShown()) {
    throw new Error('the program did not start hidden');
  }
  await app.detach();
  return app;
}

async function startBare(env) {
  const app = await env.launch({ program: bare, args: ['--hidden'] });
  await app.detach();
  return app;
}

// The program's window brought forward by a second launch, as a person
// would open it, and captured once it has drawn.
async function captureProgram(env, app, name) {
  const run = await env.run([]);
  if (run.status !== 0) throw new Error(`second launch failed: ${run.stderr}`);
  const main = await waitFor(async () => (await app.windows()).find(
    (w) => w.name === 'Tarvo Billing POS' && w.width >= 900), { what: 'the shown window' });
  await sleep(3000);
  return env.captureWindow(main.id, name);
}

const seen = { program: [], bare: [] };
for (let round = 1; round <= rounds; round += 1) {
  const programEnv = await Env.create({ ownDisplay: true, tray: true, language: 'en_US' });
  const bareEnv = await Env.create({ ownDisplay: true, language: 'en_US' }).catch(async (e) => {
    await programEnv.close();
    throw e;
  });
  const started = [];
  try {
    const program = await startProgram(programEnv, started);
    const programReady = Date.now();
    const bareApp = await startBare(bareEnv);
    const bareReady = Date.now();
    const [p, b] = await Promise.all([measure(program.pid, programReady),
      measure(bareApp.pid, bareReady)]);
    if (!program.child.running) throw new Error(`the program ended:\n${program.output}`);
    seen.program.push(p);
    seen.bare.push(b);
    console.error(`round ${round}: program ${p.pssMib.toFixed(1)} MiB, ` +
      `${p.switchesPerMin.toFixed(0)} switches/min, ${p.cpuMsPerMin.toFixed(0)} CPU ms/min, ` +
      `${p.processes} processes, ${p.threads} threads, USS ${p.ussMib.toFixed(1)} MiB; ` +
      `bare ${b.pssMib.toFixed(1)} MiB, USS ${b.ussMib.toFixed(1)} MiB, ` +
      `${b.switchesPerMin.toFixed(0)} switches/min, ${b.cpuMsPerMin.toFixed(0)} CPU ms/min`);
    console.error(`round ${round}: PSS by process: program ${p.each.join(', ')}; ` +
      `bare ${b.each.join(', ')}`);
    console.error(`round ${round}: program threads waking more than once a minute ` +
      `(${p.busy.length}):`);
    for (const t of p.busy) console.error(`  ${t.process} (${t.pid})\t${t.thread}\t${t.n}`);
    if (screenshot && round === rounds) {
      console.error(`window captured: ${await captureProgram(programEnv, program, screenshot)}`);
    }
  } finally {
    await bareEnv.close();
    await programEnv.close();
    for (const s of started.reverse()) await s.stop();
  }
}

const label = flags === undefined ? '' : `, program switches "${flags}"`;
const of = (which, key) => median(seen[which].map((m) => m[key]));
const ratios = seen.program.map((m, i) => m.pssMib / seen.bare[i].pssMib);
const startRatios = seen.program.map((m, i) => m.pssStartMib / seen.bare[i].pssStartMib);
const settleS = settleMs / 1000;
const endS = settleS + windowS;
const rows = [
  // The program lets go of its page about 35 s after it rests hidden:
  // memory is read at both ends of the window.
  [`idle hidden PSS after ${settleS} s: program (median of ${rounds}${label})`,
    of('program', 'pssStartMib').toFixed(1), 'MiB', ''],
  [`idle hidden PSS after ${settleS} s: bare page --hidden (median)`,
    of('bare', 'pssStartMib').toFixed(1), 'MiB', ''],
  [`idle hidden PSS ratio after ${settleS} s, program / bare (median)`,
    median(startRatios).toFixed(2), 'x', ''],
  [`idle hidden PSS after ${endS} s, all processes: program (median of ${rounds}${label})`,
    of('program', 'pssMib').toFixed(1), 'MiB', ''],
  [`idle hidden PSS after ${endS} s, all processes: bare page --hidden (median)`,
    of('bare', 'pssMib').toFixed(1), 'MiB', ''],
  [`idle hidden PSS ratio after ${endS} s, program / bare (median)`, median(ratios).toFixed(2),
    'x', '<= 0.6'],
  [`idle hidden PSS ratio after ${endS} s, program / bare (min-max over rounds)`,
    `${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}`, 'x', ''],
  // PSS shares the engine's libraries among whatever maps them (the two
  // side by side, any other engine running on the machine); the private
  // part depends on neither.
  ['idle hidden private memory (USS), all processes: program (median)',
    of('program', 'ussMib').toFixed(1), 'MiB', ''],
  ['idle hidden private memory (USS), all processes: bare page (median)',
    of('bare', 'ussMib').toFixed(1), 'MiB', ''],
  ['idle hidden context switches, all threads: program (median)',
    of('program', 'switchesPerMin').toFixed(0), '/min', ''],
  ['idle hidden context switches, all threads: bare page (median)',
    of('bare', 'switchesPerMin').toFixed(0), '/min', ''],
  ['idle hidden CPU time: program (median)', of('program', 'cpuMsPerMin').toFixed(1), 'ms/min', ''],
  ['idle hidden CPU time: bare page (median)', of('bare', 'cpuMsPerMin').toFixed(1), 'ms/min', ''],
  ['idle hidden threads of the program waking more than once a minute (median)',
    median(seen.program.map((m) => m.busy.length)), 'threads', '0'],
  ['idle hidden processes / threads: program (median)',
    `${of('program', 'processes')}/${of('program', 'threads')}`, '', ''],
  ['idle hidden processes / threads: bare page (median)',
    `${of('bare', 'processes')}/${of('bare', 'threads')}`, '', ''],
];
console.error(`settle ${settleMs / 1000} s, window ${windowS} s, ${rounds} rounds` +
  `${flags === undefined ? '' : `, program's engine switches: "${flags}"`}`);
for (const r of rows) console.log(r.join('\t'));
