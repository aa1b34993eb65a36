// One operator's day with the real program: first start, sign-in through the
// browser, choosing the card terminal, a charge link paid on the simulated
// terminal and recorded by the billing stand-in, its refund, the ways a
// payment goes wrong, the tray, and a restart that keeps the session.
// The steps build on each other and run in order; a screenshot of each goes
// to tests/artifacts/e2e/journey-*.png.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Env, runCommand, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const user = { name: 'Operadora Demo', email: 'demo@tarvo.test' };
const appId = 'br.com.tarvo.billingpos';

// A pending charge of the stand-in, paid by credit in one instalment.
const pendingCharge = (id, amount) => ({
  id, status: 'PENDING', amount, currency: 'brl', description: `E2E ${id}`,
  item: { name: `Item ${id}` }, tap_to_pay: { type: 'credit', installments: 1 },
});

const timedOut = 'The card terminal stopped answering. ' +
  'The card terminal said: “Tempo esgotado aguardando o terminal.” ' +
  'No sale was approved — you can try again.';

const chargeLink = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;

test('a day at the counter, end to end', { timeout: 840000 }, async (t) => {
  const env = await Env.create({ tray: true, language: 'en_US' });
  const started = [];
  let app;
  let view;
  let broken = false;
  // Each step runs only when every earlier one passed.
  const step = (name, body) => t.test(name, { skip: broken && 'an earlier step failed' },
    async () => {
      try {
        await body();
      } catch (error) {
        broken = true;
        await env.screenshot(`journey-failed-${name.split('.')[0]}`).catch(() => {});
        throw error;
      }
    });
  const shot = (name) => env.screenshot(`journey-${name}`);

  try {
    const { service, terminal, program } = await startStandIns(env, started);
    env.options.env = {
      ...env.options.env,
      // Below the stretched range: a terminal that stops mid-answer is given up
      // on within a second instead of three minutes.
      TARVO_SIM_RESULT_WAIT_MS: '900',
    };
    const dataDir = path.join(env.dirs.XDG_DATA_HOME, appId);
    const sessionFile = path.join(dataDir, 'session.json');

    const launch = async () => {
      app = await env.launch();
      view = new PageView(app);
      return app;
    };

    // Opens a link as the desktop would (a second launch) and waits until the
    // page has taken it.
    const openLink = async (link) => {
      await app.clearEvents();
      const run = await env.run([link]);
      assert.equal(run.status, 0, run.stderr);
      await app.waitForEvent('charge-link');
    };

    // Picks an item of the tray menu and waits for the menu to go away, so
    // that the next right click opens it afresh.
    const trayItem = async (n) => {
      await app.openTrayMenu();
      await app.chooseTrayItem(n);
      await waitFor(async () => !(await app.windows()).some((w) => w.height > 40 &&
        w.width < 600), { what: 'the tray menu to close' });
    };

    // Closes a flow that stopped with a button and waits for the idle panel.
    const closeFlow = async () => {
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel after closing');
      await waitFor(async () => (await app.visibility()) === 'hidden', { what: 'hidden window' });
    };

    await step('1. first start: sign-in screen, docked tray icon, registrations', async () => {
      await launch();
      await view.until((s) => s.login, 'the sign-in screen');
      await waitFor(() => app.mainWindowShown(), { what: 'the main window' });
      const icon = await app.trayIcon();
      assert.ok(icon.width > 0 && icon.width <= 64, JSON.stringify(icon));
      // Docked: embedded in the tray host's window, not a top-level window.
      const tree = await runCommand('xwininfo', ['-tree', '-id', icon.id], { env: env.baseEnv() });
      assert.match(tree.stdout, /Parent window id: 0x[0-9a-f]+ (?!\(the root window\))/,
        tree.stdout);

      const handler = fs.readFileSync(
        path.join(env.dirs.XDG_DATA_HOME, 'applications', `${appId}.desktop`), 'utf8');
      assert.match(handler, /^MimeType=x-scheme-handler\/tarvo-billing;$/m);
      assert.equal(/^Exec="?([^"\n]*)"? %u$/m.exec(handler)?.[1], program, handler);
      const mimeapps = fs.readFileSync(path.join(env.dirs.XDG_CONFIG_HOME, 'mimeapps.list'),
        'utf8');
      assert.match(mimeapps, new RegExp(`x-scheme-handler/tarvo-billing=${appId}\\.desktop`));
      const autostart = fs.readFileSync(
        path.join(env.dirs.XDG_CONFIG_HOME, 'autostart', `${appId}.desktop`), 'utf8');
      assert.equal(/^Exec="?([^"\n]*)"?$/m.exec(autostart)?.[1], program, autostart);
      await shot('1-sign-in');
    });

    await step('2. sign-in through the browser shows the idle panel', async () => {
      await view.press('Sign in with Tarvo');
      const idle = await view.until((s) => s.idle, 'the idle panel');
      assert.equal(idle.corner, 'No card terminal');
      assert.deepEqual((await app.call('app_info')).user, user);
      assert.equal(fs.statSync(sessionFile).mode & 0o777, 0o600);
      // The first instance may show the panel before the browser sees the second launch exit.
      const browserLog = path.join(env.root, 'browser.log');
      await waitFor(() => /second launch ended with/.test(fs.readFileSync(browserLog, 'utf8')),
        { what: 'the second launch to end' });
      assert.match(fs.readFileSync(browserLog, 'utf8'), /second launch ended with 0/);
      await shot('2-idle');
    });

    await step('3. the simulated terminal is chosen in the picker and connected', async () => {
      await trayItem(2);
      await view.until((s) => s.dialog === 'Card terminal', 'the terminal picker');
      const options = await waitFor(async () => {
        const list = await view.pickerOptions();
        return list.length > 1 ? list : null;
      }, { what: 'the port list' });
      assert.deepEqual(options.find((o) => o.value === terminal.port),
        { value: terminal.port, text: 'Moderninha Pro' });
      await view.choose(terminal.port);
      await view.press('Connect', { inDialog: true });
      const connected = await view.until((s) => s.banner && s.banner !== 'Connecting…',
        'the connection banner');
      assert.match(connected.banner, /^Card terminal connected\.Card terminal software: PlugPag .+$/);
      await shot('3-connected');
      await view.press('Close', { inDialog: true });
      const idle = await view.until((s) => s.idle && s.dialogs === 0, 'the idle panel');
      await view.until((s) => s.corner === 'Moderninha Pro', 'the device name in the corner');
      assert.equal(idle.dialogs, 0);
      assert.equal((await app.call('app_info')).connected, true);
    });

    await step('4. a charge link is paid on the terminal and recorded as paid', async () => {
      await app.call('hide_window');
      await openLink(chargeLink('charge', 'ch_demo_1'));
      await app.waitForEvent('window-fullscreen');
      assert.ok((await app.events()).some((e) => e.name === 'window-fullscreen' &&
        e.payload === true));
      await waitFor(() => app.mainWindowShown(), { what: 'the window in front' });
      const approved = await view.until((s) => s.heading === 'Payment approved',
        'the approved payment');
      assert.equal(await app.visibility(), 'visible');
      assert.equal(approved.muted, 'Hand the receipt to the customer.');
      assert.match([].concat(approved.slip).join(' | '), /Card: MASTERCARD\D*4411/);
      assert.equal(approved.hint, 'Closing…');
      for (const part of ['Café especial 250 g', 'Pão de queijo', 'Maria Souza', 'Credit',
        'Single payment']) assert.ok(approved.receipt.includes(part), approved.receipt);
      await shot('4-approved');

      const code = /last=(\S+)/.exec(await terminal.status())[1];
      assert.match(code, /^\w{32}$/);
      // The slip groups the code for reading, as the printed receipt does.
      assert.ok(approved.slip.some((line) => line.startsWith('Transaction code: ')
        && line.slice('Transaction code: '.length).replace(/\s/g, '') === code),
      approved.slip.join(' | '));
      const charge = await service.charge('ch_demo_1');
      assert.equal(charge.status, 'PAID');
      assert.equal(charge.provider_transaction_code, code);

      await waitFor(async () => (await app.visibility()) === 'hidden',
        { what: 'the window to hide' });
      await view.until((s) => s.idle, 'the idle panel after the sale');
      assert.equal(await app.mainWindowShown(), false);
      await shot('4-hidden');
    });

    await step('5. a refund link refunds that sale, once confirmed, and records it', async () => {
      const sale = (await service.charge('ch_demo_1')).provider_transaction_code;
      await openLink(chargeLink('refund', 'ch_demo_1'));
      const asked = await view.until((s) => s.heading === 'Refund this sale?', 'the refund question');
      assert.deepEqual(asked.slip.slice(-1), [`Sale to refund: ${sale}`]);
      await shot('5-confirm');
      await view.press('Refund on the card terminal');
      const done = await view.until((s) => s.heading === 'Sale refunded', 'the refund');
      assert.equal(done.muted, "The amount goes back to the customer's card.");
      await shot('5-refunded');
      const charge = await service.charge('ch_demo_1');
      assert.equal(charge.status, 'REFUNDED');
      assert.equal(charge.provider_transaction_code, sale);
      assert.match(charge.refund_transaction_code, /^\w+$/);
      assert.notEqual(charge.refund_transaction_code, sale);
      assert.match(await terminal.status(), /last=-/);
      await waitFor(async () => (await app.visibility()) === 'hidden',
        { what: 'the window to hide' });
      await view.until((s) => s.idle, 'the idle panel after the refund');
    });

    await step('6a. a declined payment shows the terminal message', async () => {
      await service.control('POST', 'charges', pendingCharge('ch_e2e_declined', 1500));
      await terminal.scenario('decline');
      await openLink(chargeLink('charge', 'ch_e2e_declined'));
      const shown = await view.until((s) => s.heading === 'Payment declined', 'the decline');
      assert.equal(shown.muted, 'The card terminal said: “Saldo insuficiente.” '
        + 'No sale was made. Ask for another card or another way to pay.');
      await shot('6a-declined');
      assert.equal((await service.charge('ch_e2e_declined')).status, 'PENDING');
      await closeFlow();
    });

    await step('6b. a payment cancelled from the page while the terminal waits', async () => {
      await service.control('POST', 'charges', pendingCharge('ch_e2e_cancel', 2500));
      await terminal.scenario('no-answer');
      await openLink(chargeLink('charge', 'ch_e2e_cancel'));
      await view.until((s) => s.heading === 'Tap or insert the card', 'the terminal wait');
      // Cancelled once the terminal has the payment, so that the cancel reaches it.
      await waitFor(async () => (await app.call('money_status')).busy?.on_terminal === true,
        { what: 'the payment on the terminal' });
      await shot('6b-waiting');
      await view.press('Cancel');
      const shown = await view.until((s) => s.heading === 'Payment cancelled', 'the cancel');
      assert.equal(shown.muted, 'Nothing was charged. You can charge again.');
      await shot('6b-cancelled');
      assert.equal((await service.charge('ch_e2e_cancel')).status, 'PENDING');
      // Try again, with a customer who pays this time.
      await terminal.scenario('approve');
      await view.press('Try again');
      await view.until((s) => s.heading === 'Payment approved', 'the retried payment');
      assert.equal((await service.charge('ch_e2e_cancel')).status, 'PAID');
      await waitFor(async () => (await app.visibility()) === 'hidden',
        { what: 'the window to hide' });
    });

    await step('6c. a terminal that stops mid-answer is given up on', async () => {
      await service.control('POST', 'charges', pendingCharge('ch_e2e_stall', 3500));
      await terminal.scenario('partial');
      await openLink(chargeLink('charge', 'ch_e2e_stall'));
      const shown = await view.until((s) => s.heading === 'Payment not completed', 'the stall');
      assert.equal(shown.muted, timedOut);
      await shot('6c-stalled');
      assert.equal((await service.charge('ch_e2e_stall')).status, 'PENDING');
      await terminal.scenario('approve');
      await closeFlow();
    });

    await step('6d. billing failing after an approved sale keeps the sale', async () => {
      await service.control('POST', 'charges', pendingCharge('ch_e2e_billing', 4500));
      await service.fault({ path_prefix: '/charges/ch_e2e_billing/complete', kind: '500-html',
        count: 1 });
      await openLink(chargeLink('charge', 'ch_e2e_billing'));
      const shown = await view.until((s) => s.heading === 'Payment approved' && s.muted,
        'the approved sale with the billing failure');
      assert.equal(shown.muted, "The sale was approved, but Billing didn't confirm it yet. " +
        'The app records it by itself as soon as Billing answers.');
      assert.match(await app.page.evaluate(
        () => document.querySelector('section.reader .code')?.textContent.trim()), /^Code: .*500/);
      assert.equal(shown.hint, null);
      await shot('6d-billing-failed');
      assert.equal((await service.charge('ch_e2e_billing')).status, 'PENDING');
      assert.match(await terminal.status(), /last=\w{32}/);
      // No timer: it waits for the operator.
      assert.equal(await app.visibility(), 'visible');
      await closeFlow();
      // And the program goes on working.
      const info = await app.call('app_info');
      assert.deepEqual(info.user, user);
      assert.equal(info.connected, true);
    });

    await step('7. quit from the tray ends with status 0', async () => {
      assert.deepEqual(await app.quitThroughTray(), { status: 0, signal: null });
    });

    await step('8. a restart keeps the session and the window hidden', async () => {
      await launch();
      await view.until((s) => s.idle, 'the idle panel');
      assert.deepEqual((await app.call('app_info')).user, user);
      assert.equal(await app.visibility(), 'hidden');
      assert.equal(await app.mainWindowShown(), false);
      await app.trayIcon();
      await shot('8-restarted-hidden');
    });

    await step('9. tray: open, choose terminal, sign out, quit', async () => {
      await trayItem(1);
      await waitFor(() => app.mainWindowShown(), { what: 'the window opened from the tray' });
      await trayItem(2);
      await view.until((s) => s.dialog === 'Card terminal', 'the picker from the tray');
      await shot('9-picker');
      await view.press('Close', { inDialog: true });
      await view.until((s) => s.dialogs === 0, 'the picker to close');

      await trayItem(3);
      await view.until((s) => s.dialog === 'Sign out?', 'the sign-out confirmation');
      await view.press('Cancel', { inDialog: true });
      await view.until((s) => s.dialogs === 0 && s.idle, 'the dialog to close');
      assert.deepEqual((await app.call('app_info')).user, user);

      await trayItem(3);
      await view.until((s) => s.dialog === 'Sign out?', 'the sign-out confirmation');
      await shot('9-sign-out');
      await view.press('Sign out', { inDialog: true });
      await view.until((s) => s.login, 'the sign-in screen after signing out');
      assert.equal((await app.call('app_info')).user, null);
      assert.equal(fs.existsSync(sessionFile), false);
      await shot('9-signed-out');

      assert.deepEqual(await app.quitThroughTray(), { status: 0, signal: null });
    });
  } finally {
    await env.close();
    for (const s of started.reverse()) await s.stop();
  }
});
