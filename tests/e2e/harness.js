// Drives the real program under a virtual display: Xvfb (or the display CI
// already runs), a tray host, the program with fresh per-test folders and its
// web engine's remote-debugging port, and puppeteer-core attached to the page.
// Everything started here is ended here, by process id.
//
//   const env = await Env.create({ tray: true, language: 'en_US' });
//   const app = await env.launch();            // first instance, page ready
//   await app.call('app_info');                 // window.__tarvo.invoke
//   await env.run([]);                          // a second launch: { status }
//   await env.close();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');
export const artifactsDir = path.join(repoRoot, 'tests', 'artifacts', 'e2e');

export function programPath() {
  const bin = process.env.TARVO_POS_BIN ?? path.join(repoRoot, 'build', 'bin', 'tarvo-pos');
  if (!fs.existsSync(bin)) throw new Error(`program not found: ${bin} (set TARVO_POS_BIN)`);
  return bin;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it gives a truthy value; the limit is generous because
// a loaded two-core machine can be slow to start a web engine.
export async function waitFor(probe, { timeout = 60000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      const label = typeof what === 'function' ? what() : what;
      throw new Error(`timed out waiting for ${label}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs a command to its end; resolves { status, signal, stdout, stderr }.
export function runCommand(cmd, args, { env = process.env, timeout = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`${cmd} ${args.join(' ')} did not end within ${timeout} ms`));
    }, timeout);
    child.on('error', (e) => { clearTimeout(timer); reject(e); });
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stdout, stderr });
    });
  });
}

// Every process group still running, so that a test runner that is itself
// stopped (a time-out, Ctrl+C) leaves nothing behind.
const liveChildren = new Set();
process.on('exit', () => {
  for (const child of liveChildren) {
    if (child.running) {
      try { process.kill(-child.pid, 'SIGKILL'); } catch {}
    }
  }
});
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(128 + os.constants.signals[signal]));
}

// A started process that ends with the environment.
class Child {
  constructor(proc, name) {
    this.proc = proc;
    this.name = name;
    this.output = '';
    liveChildren.add(this);
    this.exited = new Promise((resolve) => {
      proc.on('exit', (status, signal) => {
        resolve({ status, signal });
      });
    });
    proc.stdout?.on('data', (d) => { this.output += d; });
    proc.stderr?.on('data', (d) => { this.output += d; });
  }
  get pid() { return this.proc.pid; }
  get running() { return this.proc.exitCode === null && this.proc.signalCode === null; }
  // Ends the process and, when it led a process group, the group.
  async stop() {
    if (!this.running) {
      liveChildren.delete(this);
      return this.exited;
    }
    try { process.kill(-this.pid, 'SIGTERM'); } catch { try { this.proc.kill('SIGTERM'); } catch {} }
    const done = await Promise.race([this.exited, sleep(5000).then(() => null)]);
    if (!done) {
      try { process.kill(-this.pid, 'SIGKILL'); } catch { try { this.proc.kill('SIGKILL'); } catch {} }
    }
    liveChildren.delete(this);
    return this.exited;
  }
}

export class Env {
  // options: tray (start a tray host), language ('pt_BR' / 'en_US'),
  // env (extra variables for the program, e.g. TARVO_POS_API_URL),
  // ownDisplay (ignore $DISPLAY and start an Xvfb of our own).
  static async create(options = {}) {
    const env = new Env(options);
    try {
      await env.#start();
    } catch (error) {
      await env.close();
      throw error;
    }
    return env;
  }

  constructor(options) {
    this.options = options;
    this.children = [];
    this.apps = [];
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvo-e2e-'));
    this.home = path.join(this.root, 'home');
    this.dirs = {
      XDG_DATA_HOME: path.join(this.home, '.local', 'share'),
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_RUNTIME_DIR: path.join(this.root, 'runtime'),
    };
    for (const d of Object.values(this.dirs)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.dirs.XDG_RUNTIME_DIR, 0o700);
    this.display = null;
  }

  async #start() {
    const reuse = !this.options.ownDisplay && process.env.DISPLAY;
    if (reuse) {
      this.display = process.env.DISPLAY;
    } else {
      this.display = await this.#startXvfb();
    }
    if (this.options.tray) await this.startTrayHost();
  }

  // Another Xvfb starting at the same moment may take the same display
  // number, and one of the two then ends: start again until ours answers.
  async #startXvfb() {
    for (let attempt = 1; ; attempt += 1) {
      const display = await this.#tryXvfb(attempt);
      // A screen size of its own tells our server from another one that
      // answers on the same number.
      await sleep(200);
      const probe = await runCommand('xdotool', ['getdisplaygeometry'],
        { env: { ...process.env, DISPLAY: display } });
      if (probe.status === 0 && probe.stdout.trim() === this.screen.replace('x', ' ') &&
          this.xvfb.running) return display;
      await this.xvfb.stop();
      if (attempt === 5) throw new Error(`Xvfb did not start: ${this.xvfb.output}`);
    }
  }

  async #tryXvfb(attempt) {
    const displayFile = path.join(this.root, `display-${attempt}`);
    const fd = fs.openSync(displayFile, 'w');
    this.screen = `1600x${1000 + Math.floor(Math.random() * 100)}`;
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${this.screen}x24`,
      '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', fd], detached: true });
    fs.closeSync(fd);
    this.xvfb = new Child(proc, 'Xvfb');
    this.children.push(this.xvfb);
    const number = await waitFor(() => {
      const text = fs.readFileSync(displayFile, 'utf8');
      return text.endsWith('\n') ? text.trim() : null;
    }, { timeout: 30000, what: 'Xvfb' });
    return `:${number}`;
  }

  // Also for a tray host that appears after the program started. Ready once
  // the screen's tray selection has an owner (on a shared display that may be
  // another tray host; ours then gives up). A tray host that could not reach
  // the display on a busy machine is started again.
  async startTrayHost() {
    const tool = process.env.TARVO_E2E_X11_WINDOW;
    if (!tool) throw new Error('TARVO_E2E_X11_WINDOW is not set');
    const owned = async () => (await runCommand(tool, ['tray-owner', '0'],
      { env: this.baseEnv() })).status === 0;
    for (let attempt = 1; ; attempt += 1) {
      const proc = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request',
        '--height', '32', '--iconspacing', '4', '--transparent', 'false'],
      { env: this.baseEnv(), stdio: ['ignore', 'pipe', 'pipe'], detached: true });
      const child = new Child(proc, 'trayer');
      this.children.push(child);
      this.trayHost = child;
      const ready = await waitFor(async () => (await owned()) || !child.running,
        { timeout: 30000, what: 'the tray host' });
      if (ready && (await owned())) return;
      if (attempt === 5) throw new Error(`the tray host did not start: ${child.output}`);
      await sleep(500);
    }
  }

  // The environment every process of this test sees: fresh folders, our display.
  baseEnv() {
    const env = { ...process.env, HOME: this.home, ...this.dirs, DISPLAY: this.display };
    delete env.WAYLAND_DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    return env;
  }

  // The program's environment: the language and any extra variables.
  programEnv(extra = {}) {
    const language = this.options.language ?? 'en_US';
    return {
      ...this.baseEnv(),
      LANG: 'C.UTF-8',
      LANGUAGE: language,
      LC_ALL: '',
      LC_MESSAGES: '',
      QT_QPA_PLATFORM: 'xcb',
      QT_QUICK_BACKEND: 'software',
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      QT_LOGGING_RULES: 'qt.webenginecontext.info=false',
      ...(this.options.env ?? {}),
      ...extra,
    };
  }

  xdotool(args) {
    return runCommand('xdotool', args, { env: this.baseEnv(), timeout: 30000 });
  }

  // Starts the first instance and attaches to its page.
  // `program` runs another executable the same way (benchmarks' yardstick);
  // it is then attached without the bridge.
  async launch({ args = [], env = {}, waitForPage = true, program } = {}) {
    const port = await freePort();
    this.lastSpawnTime = Date.now();
    const proc = spawn(program ?? programPath(), args, {
      env: this.programEnv({ QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env }),
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    const child = new Child(proc, 'tarvo-pos');
    this.children.push(child);
    const app = new App(this, child, port);
    app.spawnTime = this.lastSpawnTime;
    this.apps.push(app);
    if (waitForPage) await app.attach({ bridge: !program });
    return app;
  }

  // A launch expected to end by itself (a second launch): { status, stdout, stderr }.
  run(args = [], { env = {} } = {}) {
    return runCommand(programPath(), args, { env: this.programEnv(env), timeout: 60000 });
  }

  // A PNG of the whole display in tests/artifacts/e2e/<name>.png, once the
  // pages have drawn what their documents hold: a step is often seen in the
  // document a frame before it reaches the display.
  async screenshot(name) {
    for (const app of this.apps) await app.painted();
    fs.mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    const result = await runCommand('import', ['-window', 'root', file], { env: this.baseEnv() });
    if (result.status !== 0) throw new Error(`screenshot failed: ${result.stderr}`);
    return file;
  }

  // A capture of one window into tests/artifacts/e2e/<name>.png.
  async captureWindow(id, name) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    const result = await runCommand('import', ['-window', String(id), file], { env: this.baseEnv() });
    if (result.status !== 0) throw new Error(`capture failed: ${result.stderr}`);
    return file;
  }

  // What a window manager would do: 'close' (WM_DELETE_WINDOW) or 'minimize'.
  async windowManagerAction(action, id) {
    const tool = process.env.TARVO_E2E_X11_WINDOW;
    if (!tool) throw new Error('TARVO_E2E_X11_WINDOW is not set');
    const result = await runCommand(tool, [action, String(id)], { env: this.baseEnv() });
    if (result.status !== 0) throw new Error(`${action} failed: ${result.stderr}`);
  }

  // Sends the owner of X window `id` `rounds` window-manager pings, each once
  // the last was answered (x11-window ping). A program answers from its
  // event loop after the events the display queued for it before the ping,
  // so the answers prove it has handled those and, a turn later, what their
  // handling posted.
  async pingWindow(id, rounds = 3) {
    const tool = process.env.TARVO_E2E_X11_WINDOW;
    if (!tool) throw new Error('TARVO_E2E_X11_WINDOW is not set');
    const result = await runCommand(tool, ['ping', String(id), String(rounds)],
      { env: this.baseEnv() });
    if (result.status !== 0) throw new Error(`ping failed: ${result.stderr}`);
  }

  // The pointer's cursor as the display shows it now: { serial, name } (the
  // name may be empty). A program sets it once it has seen the pointer come.
  async pointerCursor() {
    const tool = process.env.TARVO_E2E_X11_WINDOW;
    if (!tool) throw new Error('TARVO_E2E_X11_WINDOW is not set');
    const result = await runCommand(tool, ['cursor', '0'], { env: this.baseEnv() });
    if (result.status !== 0) throw new Error(`cursor failed: ${result.stderr}`);
    const [serial, name = ''] = result.stdout.trim().split(' ');
    return { serial: Number(serial), name };
  }

  // A popup menu drawn with the given texts ('-' for a separator) into
  // tests/artifacts/e2e/<name>.png, in this display's fonts and style.
  async renderMenu(name, items, extraEnv = {}) {
    const tool = process.env.TARVO_E2E_MENU_RENDER;
    if (!tool) throw new Error('TARVO_E2E_MENU_RENDER is not set');
    fs.mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    const result = await runCommand(tool, [file, ...items], { env: this.programEnv(extraEnv) });
    if (result.status !== 0) throw new Error(`menu rendering failed: ${result.stderr}`);
    return file;
  }

  async close() {
    for (const app of this.apps) await app.detach();
    // Programs first, then the tray host, then the display.
    for (const child of [...this.children].reverse()) await child.stop();
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// The number of pixels that differ between two images of the same size, or
// Infinity when their sizes differ.
export async function pixelDifference(a, b) {
  const result = await runCommand('compare', ['-metric', 'AE', a, b, 'null:']);
  const count = Number.parseFloat(result.stderr.trim());
  return Number.isFinite(count) ? count : Infinity;
}

const capturedEvents = ['charge-link', 'tray-today', 'tray-terminal', 'tray-logout',
  'window-fullscreen'];

export class App {
  constructor(env, child, port) {
    this.env = env;
    this.child = child;
    this.port = port;
    this.browser = null;
    this.page = null;
  }

  get pid() { return this.child.pid; }
  get exited() { return this.child.exited; }

  // Resolves after the page has produced two frames, so the last change is on
  // the display; a hidden window draws none, so that wait is bounded.
  async painted() {
    if (!this.page || !this.child.running) return;
    await this.page.evaluate(() => Promise.race([
      new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
      new Promise((r) => setTimeout(r, 500)),
    ])).catch(() => {});
    await sleep(50);  // the frame's way from the compositor to the X server
  }
  get output() { return this.child.output; }

  // Waits for the debugging endpoint and the tarvo://app page with its bridge,
  // then records every shell event in window.__e2eEvents.
  async attach({ bridge = true } = {}) {
    const browserURL = `http://127.0.0.1:${this.port}`;
    await waitFor(async () => {
      if (!this.child.running) throw new Error(`the program ended early:\n${this.child.output}`);
      const res = await fetch(`${browserURL}/json/version`);
      return res.ok;
    }, { what: 'the remote-debugging port' });
    this.browser = await puppeteer.connect({ browserURL, defaultViewport: null });
    this.page = await waitFor(async () => {
      const pages = await this.browser.pages();
      return bridge ? pages.find((p) => p.url().startsWith('tarvo://app/')) : pages[0];
    }, { what: 'the tarvo://app page' });
    if (!bridge) {
      await waitFor(() => this.page.evaluate(() => document.readyState === 'complete'),
        { what: 'the page to load' });
      return this.page;
    }
    await waitFor(() => this.page.evaluate(
      () => document.readyState === 'complete' && typeof window.__tarvo === 'object'),
    { what: 'the page bridge' });
    await this.page.evaluate(async (names) => {
      window.__e2eEvents = [];
      for (const name of names) {
        await window.__tarvo.listen(name, (payload) => window.__e2eEvents.push({ name, payload }));
      }
    }, capturedEvents);
    return this.page;
  }

  async detach() {
    if (this.browser) {
      try { this.browser.disconnect(); } catch {}
      this.browser = null;
    }
  }

  // window.__tarvo.invoke: resolves the value, or rejects with an Error whose
  // message is the shell's error text.
  async call(name, args) {
    const answer = await this.page.evaluate(async (n, a) => {
      try {
        return { ok: await window.__tarvo.invoke(n, a) };
      } catch (error) {
        return { error: String(error) };
      }
    }, name, args);
    if ('error' in answer) throw new Error(answer.error);
    return answer.ok;
  }

  // Arms a probe for the next shell event `name`, behind the page's own
  // listeners of it (the page listens from its start). When the event comes
  // the probe asks the shell for money_status; the shell answers the page's
  // calls in the order they were made, so that answer comes after those the
  // page made on the event. Resolves to a function that waits until the
  // answer is in and a task has passed (what the page did with its own
  // answers has run and is drawn into the document).
  async armAfterEvent(name) {
    const key = await this.page.evaluate(async (n) => {
      window.__e2eAfter = window.__e2eAfter ?? [];
      const store = window.__e2eAfter;
      const slot = store.push({ done: false, error: null }) - 1;
      const stop = await window.__tarvo.listen(n, () => {
        stop();
        window.__tarvo.invoke('money_status')
          .then(() => new Promise((r) => setTimeout(r, 0)))
          .then(() => { store[slot].done = true; }, (e) => { store[slot].error = String(e); });
      });
      return slot;
    }, name);
    return () => waitFor(async () => {
      const probe = await this.page.evaluate((k) => window.__e2eAfter[k], key);
      if (probe.error) throw new Error(`the probe after event ${name}: ${probe.error}`);
      return probe.done;
    }, { what: `the page done with event ${name}` });
  }

  // Waits until the program's user-interface thread has answered window
  // manager pings sent to its main window (Env.pingWindow): what the display
  // queued for it before, and what that posted, has been handled.
  async loopTurned(rounds = 3) {
    const main = (await this.windows({ onlyVisible: false }))
      .find((w) => w.name === 'Tarvo Billing POS' && w.width >= 900);
    if (!main) throw new Error('the main window was not found');
    await this.env.pingWindow(main.id, rounds);
  }

  events() { return this.page.evaluate(() => window.__e2eEvents.slice()); }
  clearEvents() { return this.page.evaluate(() => { window.__e2eEvents.length = 0; }); }
  waitForEvent(name, { timeout } = {}) {
    return waitFor(async () => (await this.events()).find((e) => e.name === name),
      { timeout, what: `event ${name}` });
  }

  // The page's own view of the window: 'visible' or 'hidden'.
  visibility() { return this.page.evaluate(() => document.visibilityState); }

  // Visible X windows of this process, with geometry.
  async windows({ onlyVisible = true } = {}) {
    const args = ['search', '--all', '--pid', String(this.pid)];
    if (onlyVisible) args.splice(1, 0, '--onlyvisible');
    const ids = (await this.env.xdotool(args)).stdout.split(/\s+/).filter(Boolean);
    const out = [];
    for (const id of ids) {
      const geo = (await this.env.xdotool(['getwindowgeometry', '--shell', id])).stdout;
      const name = (await this.env.xdotool(['getwindowname', id])).stdout.trim();
      const v = Object.fromEntries(geo.trim().split('\n').map((l) => l.split('=')));
      out.push({ id, name, x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT });
    }
    return out;
  }

  async mainWindowShown() {
    return (await this.windows()).some((w) => w.name === 'Tarvo Billing POS' && w.width >= 900);
  }

  // The icon docked in the tray host: a small window of ours inside it.
  async trayIcon() {
    return waitFor(async () => {
      const all = await this.windows();
      return all.find((w) => w.width > 0 && w.width <= 64 && w.height <= 64);
    }, { what: 'the docked tray icon' });
  }

  async clickTray(button = 1) {
    const icon = await this.trayIcon();
    const x = icon.x + Math.floor(icon.width / 2);
    const y = icon.y + Math.floor(icon.height / 2);
    await this.env.xdotool(['mousemove', String(x), String(y)]);
    await waitFor(async () => (await this.env.xdotool(['getmouselocation', '--shell'])).stdout
      .includes(`X=${x}\nY=${y}\n`), { timeout: 10000, what: 'the pointer on the tray icon' });
    await this.env.xdotool(['click', String(button)]);
    return icon;
  }

  // Opens the tray menu with a right click and waits for it to be drawn.
  // The menu is the one shown window of ours that is neither the main window
  // nor the icon. A click lost on a busy display is given again.
  async openTrayMenu() {
    const findMenu = async () => (await this.windows()).find(
      (w) => w.height > 40 && w.width < 600);
    for (let attempt = 1; ; attempt += 1) {
      await this.clickTray(3);
      const menu = await waitFor(findMenu, { timeout: 10000, what: 'the tray menu' })
        .catch((error) => { if (attempt === 3) throw error; return null; });
      if (menu) return menu;
    }
  }

  // Picks the n-th item (1-based, separators not counted) of the open menu
  // with the keyboard.
  async chooseTrayItem(n) {
    const keys = [...Array(n).fill('Down'), 'Return'];
    for (const key of keys) await this.env.xdotool(['key', key]);
  }

  // Processes still alive in the program's process group (its web engine).
  async processGroup() {
    const result = await runCommand('ps', ['-o', 'pid=,comm=', '-g', String(this.pid)]);
    return result.stdout.trim().split('\n').filter(Boolean);
  }

  async quitThroughTray() {
    await this.openTrayMenu();
    await this.chooseTrayItem(5);
    return this.exited;
  }
}
