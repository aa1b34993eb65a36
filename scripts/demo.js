// The demo behind scripts/run.sh: the stand-in accounts and billing service,
// the simulated card terminal (a paired "Moderninha Pro" in a scratch system
// folder) and a copy of the program with the SDK stand-ins in its "plugpag"
// folder, pointed at them, with a "browser" that completes the sign-in.
//
// With $DISPLAY: opens the window and waits until the program quits (tray,
// "Quit Tarvo Billing POS"). Without: the same scenario headless under Xvfb —
// sign in, connect the terminal, pay a charge link and refund it — printing
// each step and where the screenshots are.
//
// Everything started here is stopped by its process id on exit or Ctrl-C.
import fs from 'node:fs';
import path from 'node:path';
import { Env, artifactsDir, waitFor } from '../tests/e2e/harness.js';
import { PageView } from '../tests/e2e/page-view.js';
import { startStandIns } from '../tests/e2e/stand-ins.js';

const headless = !process.env.DISPLAY;
const say = (line) => console.log(`[demo] ${line}`);
const started = [];
let env;
let closing;

function cleanUp() {
  closing ??= (async () => {
    if (env) await env.close().catch(() => {});
    for (const s of started.reverse()) await s.stop().catch(() => {});
  })();
  return closing;
}
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    say(`${signal}: stopping everything the demo started`);
    cleanUp().finally(() => process.exit(130));
  });
}

const shellQuote = (s) => `'${String(s).replace(/'/g, "'\\''")}'`;

// The command line that opens a link in the running demo program.
function linkCommand(program, link) {
  const vars = env.programEnv();
  const names = ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_RUNTIME_DIR',
    'DISPLAY', 'TARVO_POS_API_URL', 'TARVO_POS_ACCOUNTS_URL', 'TARVO_POS_CLIENT_ID',
    'TARVO_POS_CLIENT_SECRET', 'TARVO_POS_SYSROOT'];
  return `env ${names.map((n) => `${n}=${shellQuote(vars[n])}`).join(' ')} \\\n    ` +
    `${shellQuote(program)} ${shellQuote(link)}`;
}

async function prepare() {
  const language = process.env.LANGUAGE?.split(':')[0] || process.env.LANG?.split('.')[0];
  env = await Env.create({
    ownDisplay: headless,
    tray: headless,
    language: headless ? 'en_US' : language || 'en_US',
  });
  say(`scratch folder ${env.root}${headless ? ` (Xvfb on ${env.display})` : ''}`);
  const { service, terminal, program } = await startStandIns(env, started);
  say(`stand-in accounts and billing service: ${service.url} (pid ${service.pid})`);
  say(`simulated terminal "Moderninha Pro" on port ${terminal.port} under ${terminal.sysroot} ` +
    `(pid ${terminal.pid})`);
  say(`program copy with the SDK stand-ins in ${path.join(path.dirname(program), 'plugpag')}`);
  return { service, terminal, program };
}

function printLinkHelp(program) {
  say('to open a charge link from a terminal while the program runs:');
  const link = 'tarvo-billing://charge/ch_demo_1?org=org_demo&mode=dev';
  console.log(`  ${linkCommand(program, link)}`);
  say('other pending charges: ch_demo_credit3, ch_demo_free; a charge paid here is refunded ' +
    'with tarvo-billing://refund/<id>?org=org_demo&mode=dev (the last sale on the terminal only)');
}

async function withDisplay({ program }) {
  const app = await env.launch({ waitForPage: false });
  say(`program started (pid ${app.pid}); sign in, then choose the terminal with the tray's ` +
    '"Choose card terminal…"');
  printLinkHelp(program);
  say('waiting until the program quits (tray menu: Quit)…');
  const { status, signal } = await app.exited;
  say(`the program ended (${signal ?? `status ${status}`})`);
}

async function headlessScenario({ service, terminal, program }) {
  const shots = [];
  const shot = async (name) => shots.push(await env.screenshot(`demo-${name}`));
  const app = await env.launch();
  const view = new PageView(app);
  say(`program started under Xvfb (pid ${app.pid})`);
  printLinkHelp(program);

  await view.until((s) => s.login, 'the sign-in screen');
  await shot('1-sign-in');
  say('1. sign-in screen shown; pressing "Sign in with Tarvo"');
  await view.press('Sign in with Tarvo');
  await view.until((s) => s.idle, 'the idle panel');
  const { user } = await app.call('app_info');
  say(`2. signed in as ${user.name} <${user.email}>; idle panel shown`);
  await shot('2-idle');

  // The picker opens from the tray's terminal item.
  await app.openTrayMenu();
  await app.chooseTrayItem(2);
  await view.until((s) => s.dialog === 'Card terminal', 'the terminal picker', { timeout: 30000 });
  await waitFor(async () => (await view.pickerOptions()).some((o) => o.value === terminal.port),
    { what: 'the simulated port in the picker' });
  await view.choose(terminal.port);
  await view.press('Connect', { inDialog: true });
  const banner = (await view.until((s) => s.banner && s.banner !== 'Connecting…',
    'the connection')).banner;
  say(`3. picked "Moderninha Pro · ${terminal.port}" and connected: ${banner}`);
  await shot('3-connected');
  await view.press('Close', { inDialog: true });
  await view.until((s) => s.idle && s.dialogs === 0, 'the idle panel');

  const charge = 'tarvo-billing://charge/ch_demo_1?org=org_demo&mode=dev';
  say(`4. opening ${charge} as a second launch`);
  await env.run([charge]);
  const paid = await view.until((s) => s.heading === 'Payment approved', 'the approved payment');
  await shot('4-approved');
  const record = await service.charge('ch_demo_1');
  say(`   ${paid.heading}: ${paid.muted}; billing records ${record.status} with code ` +
    `${record.provider_transaction_code}`);
  await waitFor(async () => (await app.visibility()) === 'hidden', { what: 'the window to hide' });
  say('   the window hid again after about 4 s');

  const refund = 'tarvo-billing://refund/ch_demo_1?org=org_demo&mode=dev';
  say(`5. opening ${refund}`);
  await env.run([refund]);
  await view.until((s) => s.heading === 'Refund this sale?', 'the refund question');
  await shot('5-confirm');
  say('   the refund waits for the operator: pressing "Refund on the card terminal"');
  await view.press('Refund on the card terminal');
  const done = await view.until((s) => s.heading === 'Sale refunded', 'the refund');
  await shot('5-refunded');
  const after = await service.charge('ch_demo_1');
  say(`   ${done.heading}: ${done.muted}; billing records ${after.status} (refund code ` +
    `${after.refund_transaction_code})`);
  await waitFor(async () => (await app.visibility()) === 'hidden', { what: 'the window to hide' });

  const { status } = await app.quitThroughTray();
  say(`6. quit from the tray (status ${status})`);
  say(`screenshots: ${shots.map((f) => path.relative(process.cwd(), f)).join(', ')}`);
  say(`(all in ${artifactsDir})`);
}

try {
  const parts = await prepare();
  if (headless) await headlessScenario(parts);
  else await withDisplay(parts);
  await cleanUp();
  say('stand-ins stopped; done');
} catch (error) {
  console.error(`[demo] failed: ${error.stack ?? error}`);
  await cleanUp();
  process.exitCode = 1;
}
