// The outside world of the program, played on this machine: the accounts and
// billing stand-in service, the simulated card terminal on a pseudo-terminal
// published as a paired Bluetooth port, the SDK stand-in libraries in a
// "plugpag" folder beside a copy of the program, and a "browser" that follows
// the sign-in redirect and hands the callback address to the program.
// Everything started here is ended by its process id.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { programPath } from './harness.js';

// Where the build put the tools, overridable one by one; worked out once,
// from the program the run started with.
let tools;
export function toolPaths() {
  if (tools) return tools;
  const build = path.resolve(path.dirname(programPath()), '..');
  const paths = {
    devservice: process.env.TARVO_DEVSERVICE_BIN ??
      path.join(build, 'tools', 'devservice', 'tarvo-devservice'),
    terminalSim: process.env.TARVO_TERMINAL_SIM_BIN ??
      path.join(build, 'tools', 'terminal-sim', 'tarvo-terminal-sim'),
    sdkDir: process.env.TARVO_SDK_SIM_DIR ?? path.join(build, 'sdk-sim'),
  };
  for (const [name, file] of Object.entries(paths)) {
    if (!fs.existsSync(file)) throw new Error(`${name} not found: ${file}`);
  }
  tools = { ...paths, program: programPath() };
  return tools;
}

// Resolves with the first line the process prints, or rejects when it ends
// before printing one.
function firstLine(proc, what) {
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    const onExit = (status, signal) =>
      reject(new Error(`${what} ended (${status ?? signal}) before it was ready: ${out}${err}`));
    proc.on('exit', onExit);
    proc.on('error', reject);
    proc.stderr?.on('data', (d) => { err += d; });
    proc.stdout.on('data', function onData(d) {
      out += d;
      const end = out.indexOf('\n');
      if (end < 0) return;
      proc.stdout.off('data', onData);
      proc.off('exit', onExit);
      proc.stdout.resume();
      resolve(out.slice(0, end).trim());
    });
  });
}

function stopProcess(proc, { timeout = 10000 } = {}) {
  if (proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      try { process.kill(proc.pid, 'SIGKILL'); } catch {}
    }, timeout);
    proc.once('exit', () => { clearTimeout(timer); resolve(); });
    try { process.kill(proc.pid, 'SIGTERM'); } catch { clearTimeout(timer); resolve(); }
  });
}

// The accounts and billing stand-in on a free loopback port. It also ends
// when our end of its standard input closes, so a killed test leaves nothing.
export async function startDevService({ clientId = 'tarvo-billing-pos',
  clientSecret = 'e2e-client-secret' } = {}) {
  const proc = spawn(toolPaths().devservice,
    ['--port', '0', '--client-id', clientId, '--client-secret', clientSecret,
      '--exit-with-stdin', '1'],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  const line = await firstLine(proc, 'the stand-in service');
  const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(line);
  if (!match) {
    await stopProcess(proc);
    throw new Error(`unexpected first line of the stand-in service: ${line}`);
  }
  const url = match[1];
  const control = async (method, route, body) => {
    const res = await fetch(`${url}/__control/${route}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`${method} /__control/${route}: ${res.status} ${text}`);
    return JSON.parse(text);
  };
  return {
    url,
    pid: proc.pid,
    clientId,
    clientSecret,
    control,
    charge: (id) => control('GET', `charges/${encodeURIComponent(id)}`),
    fault: (fault) => control('POST', 'fault', fault),
    // The next fetch of the charge (GET /charges/ID, not its /complete or
    // /refund-external) answers `ms` late.
    delayChargeFetch: (id, ms) => control('POST', 'fault', {
      path_prefix: `/charges/${encodeURIComponent(id)}`, method: 'GET', kind: 'slow', ms, count: 1,
    }),
    // Every real state change of a charge, in order:
    // [{charge, kind: 'complete'|'refund', code, time (unix ms)}].
    records: async () => (await control('GET', 'records')).records,
    reset: () => control('POST', 'reset'),
    stop: () => stopProcess(proc),
  };
}

// One request line on the simulator's control socket; resolves its reply
// line, or with `multiline` the lines before the empty line that ends it.
function controlLine(socket, line, { multiline = false } = {}) {
  return new Promise((resolve, reject) => {
    const conn = net.createConnection(socket);
    let reply = '';
    conn.setEncoding('utf8');
    conn.on('connect', () => conn.write(`${line}\n`));
    conn.on('data', (d) => {
      reply += d;
      if (multiline) {
        const end = reply.startsWith('\n') ? 0 : reply.indexOf('\n\n') + 1;
        if (end > 0 || reply.startsWith('\n')) {
          conn.destroy();
          resolve(reply.slice(0, end).split('\n').filter(Boolean));
        }
        return;
      }
      const end = reply.indexOf('\n');
      if (end >= 0) {
        conn.destroy();
        resolve(reply.slice(0, end));
      }
    });
    conn.on('error', reject);
    conn.on('close', () => reject(new Error(`no reply to "${line}" from the simulator`)));
  });
}

// The simulated terminal, published under `dir`/sysroot as the bound rfcomm
// port of a paired "Moderninha Pro". The program finds it with
// TARVO_POS_SYSROOT set to `sysroot`.
export async function startTerminalSim(dir, { scenario = 'approve' } = {}) {
  const sysroot = path.join(dir, 'sysroot');
  fs.mkdirSync(sysroot, { recursive: true });
  const socket = path.join(dir, 'sim.sock');
  const proc = spawn(toolPaths().terminalSim,
    ['--sysroot', sysroot, '--control', socket, '--scenario', scenario],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const port = await firstLine(proc, 'the simulated terminal');
  proc.stderr.resume();
  const send = async (line) => {
    const reply = await controlLine(socket, line);
    if (reply.startsWith('error')) throw new Error(`simulator: ${reply}`);
    return reply;
  };
  return {
    port,
    sysroot,
    pid: proc.pid,
    scenario: (name) => send(`scenario ${name}`),
    delay: (ms) => send(`delay ${ms}`),
    // Everything the terminal still has to send or commit is due now.
    hurry: () => send('hurry'),
    // How long the terminal takes to answer a connection's greeting.
    greeting: (ms) => send(`greeting ${ms}`),
    // Every request the terminal took since start or the last clear, oldest
    // first: [{kind: 'HELO'|'PAY'|'LAST'|'RFND', at: epoch ms its bytes were complete}].
    requests: async () => (await controlLine(socket, 'requests', { multiline: true }))
      .map((l) => {
        const [kind, at] = l.split(' ');
        return { kind, at: Number(at) };
      }),
    clearRequests: () => send('requests clear'),
    status: () => send('status'),
    // How many times a customer presented the card since start.
    cards: async () => Number(/ cards=(\d+)/.exec(await send('status'))[1]),
    // How many answers to requests already taken are still to go out (a late
    // greeting answer included).
    pendingAnswers: async () => Number(/ pending=(\d+)/.exec(await send('status'))[1]),
    // What the terminal really did: {sales: [...], refunds: [...]}.
    ledger: async () => JSON.parse(await send('ledger')),
    // Drops the line (up false) or brings it back.
    line: (up) => send(up ? 'line up' : 'line down'),
    // The terminal forgets its last sale; the connection goes on.
    forget: () => send('forget'),
    // The terminal switched off and on: the line drops, the last sale is
    // forgotten, and only a new connection's greeting is answered.
    restart: () => send('restart'),
    // The terminal's clock, `seconds` from the PC's (negative: behind).
    clock: (seconds) => send(`clock ${seconds}`),
    // A sale made on the terminal's own keypad; resolves its transaction code.
    keypadSale: async (reference, amount) =>
      (await send(`keypad-sale ${reference} ${amount}`)).slice('ok '.length),
    stop: () => stopProcess(proc),
  };
}

// A copy of the program in `dir`/app with the SDK stand-ins in its "plugpag"
// folder, so the program's own SDK-folder rule finds them. Returns the path
// of the copied executable.
export function installProgramCopy(dir) {
  const app = path.join(dir, 'app');
  const sdk = path.join(app, 'plugpag');
  fs.mkdirSync(sdk, { recursive: true });
  const { sdkDir, program: bin } = toolPaths();
  const copy = path.join(app, path.basename(bin));
  fs.copyFileSync(bin, copy);
  fs.chmodSync(copy, 0o755);
  // The window half of the shell is a module beside the executable.
  for (const entry of fs.readdirSync(path.dirname(bin))) {
    if (entry.endsWith('.so')) fs.copyFileSync(path.join(path.dirname(bin), entry),
      path.join(app, entry));
  }
  for (const lib of ['libPPPagSeguro.so', 'libBTSerial.so']) {
    fs.copyFileSync(path.join(sdkDir, lib), path.join(sdk, lib));
  }
  return copy;
}

// The "browser": follows the authorize address to the stand-in's redirect and
// opens the callback address the way a desktop would, by starting the program
// with it (a second launch). Each step goes to `dir`/browser.log.
export function writeBrowser(dir, program) {
  const file = path.join(dir, 'follow-authorize.mjs');
  fs.writeFileSync(file, `#!/usr/bin/env node
import { spawn } from 'node:child_process';
import fs from 'node:fs';
const log = (line) => fs.appendFileSync(${JSON.stringify(path.join(dir, 'browser.log'))},
  line + '\\n');
const res = await fetch(process.argv[2], { redirect: 'manual' });
const location = res.headers.get('location');
log(\`authorize answered \${res.status}\`);
if (!location) process.exit(1);
const child = spawn(${JSON.stringify(program)}, [location], { stdio: 'ignore' });
child.on('exit', (status) => log(\`second launch ended with \${status}\`));
`, { mode: 0o755 });
  return file;
}

// The program's variables that point it at the stand-ins.
export function standInEnv({ service, terminal, browser }) {
  return {
    TARVO_POS_ACCOUNTS_URL: service.url,
    TARVO_POS_API_URL: service.url,
    TARVO_POS_CLIENT_ID: service.clientId,
    TARVO_POS_CLIENT_SECRET: service.clientSecret,
    TARVO_POS_SYSROOT: terminal.sysroot,
    BROWSER: browser,
  };
}

// The whole set-up for the real program against the stand-ins: the service,
// the simulated terminal (in `env`'s folder, with `scenario`) and a program
// copy with the SDK stand-ins, which later launches of `env` run with the
// stand-ins' variables. Each started part is pushed to `started` at once, so
// the caller can stop what runs even when a later step fails.
export async function startStandIns(env, started, { scenario } = {}) {
  const service = await startDevService();
  started.push(service);
  const terminal = await startTerminalSim(path.join(env.root, 'sim'), { scenario });
  started.push(terminal);
  const program = installProgramCopy(env.root);
  process.env.TARVO_POS_BIN = program;
  env.options.env = standInEnv({ service, terminal, browser: writeBrowser(env.root, program) });
  return { service, terminal, program };
}
