// The counter with the keyboard alone, against the real program under a
// window manager, the billing stand-in and the simulated terminal. Keys are
// real X key presses (xdotool through XTEST) sent to whatever window has the
// keyboard, so each step also proves where the focus is:
//   - a link brings the window forward over another application's window,
//     and the window takes the keyboard;
//   - a declined payment offers Try again under the focus: Enter pays;
//   - Escape during a payment asks to cancel (Escape again keeps waiting),
//     the window stays in full screen; the answer cancels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { Env, runCommand, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const link = (id) => `tarvo-billing://charge/${id}?org=org_demo&mode=dev`;
const charge = (id, reference, amount) => ({
  id, status: 'PENDING', amount, currency: 'brl', description: `Keys ${id}`,
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});

// A window manager, started again should it end before it took the display.
async function startWindowManager(env, started) {
  let wm;
  let output = '';
  const start = () => {
    wm = spawn('openbox', ['--sm-disable'], { env: env.baseEnv(), stdio: ['ignore', 'ignore', 'pipe'],
      detached: true });
    wm.stderr.on('data', (d) => { output += d; });
    started.push({ stop: () => { try { process.kill(-wm.pid, 'SIGTERM'); } catch {} } });
  };
  start();
  await waitFor(async () => {
    if (wm.exitCode !== null || wm.signalCode !== null) start();
    return (await runCommand('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
      { env: env.baseEnv() })).stdout.includes('window id');
  }, { what: () => `the window manager (openbox said: ${output.trim() || 'nothing'})`,
    timeout: 120000, interval: 250 });
}

test('keyboard alone: focus from a link, Enter pays, Escape asks to cancel', { timeout: 840000 },
  async (t) => {
    const probe = await runCommand('sh', ['-c', 'command -v openbox && command -v xmessage']);
    if (probe.status !== 0) {
      t.skip('openbox or xmessage is not installed');
      return;
    }
    const env = await Env.create({ tray: true, language: 'en_US', ownDisplay: true });
    const started = [];
    try {
      await startWindowManager(env, started);
      const { service, terminal } = await startStandIns(env, started);
      const app = await env.launch();
      const view = new PageView(app);
      const key = async (name) => {
        const result = await env.xdotool(['key', '--clearmodifiers', name]);
        assert.equal(result.status, 0, result.stderr);
      };
      const heading = (text) => view.until((s) => s.heading === text, text);
      const focusedWindow = async () => (await env.xdotool(['getwindowfocus'])).stdout.trim();
      const mainWindow = async () => (await app.windows())
        .find((w) => w.name === 'Tarvo Billing POS' && w.width >= 900);
      // The X input focus on the program's window (or a window inside it).
      const ownsKeyboard = async () => /Tarvo Billing POS/.test(
        (await env.xdotool(['getwindowfocus', 'getwindowname'])).stdout);
      // Where the page's own focus is. The key presses that follow prove
      // that the page has the keyboard: the engine's own "has focus" flag
      // reads false over the debugging connection even then.
      const pageFocus = () => app.page.evaluate(() => ({
        element: document.activeElement.tagName === 'BUTTON'
          ? document.activeElement.textContent.trim()
          : document.activeElement.matches('section.reader') ? 'panel' : document.activeElement.tagName,
      }));

      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings', { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');
      await app.call('hide_window');
      await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window hidden' });

      // Another application has the keyboard when the link arrives.
      const other = spawn('xmessage', ['-center', 'another application'],
        { env: env.baseEnv(), stdio: 'ignore', detached: true });
      started.push({ stop: () => { try { process.kill(-other.pid, 'SIGTERM'); } catch {} } });
      const otherId = await waitFor(async () => {
        const found = (await env.xdotool(['search', '--sync', '--onlyvisible', '--class', 'Xmessage'])).stdout
          .trim().split('\n').filter(Boolean);
        return found[0];
      }, { what: 'the other window' });
      await env.xdotool(['windowactivate', '--sync', otherId]);
      await waitFor(async () => (await focusedWindow()) === otherId, { what: 'the other window focused' });

      await t.test('a link brings the window forward with the keyboard; Enter pays after a decline',
        async () => {
          await service.control('POST', 'charges', charge('kb_enter', 'KBENTER1', 2300));
          await terminal.scenario('decline');
          const run = await env.run([link('kb_enter')]);
          assert.equal(run.status, 0, run.stderr);
          await heading('Declined — Saldo insuficiente');
          const main = await mainWindow();
          await waitFor(ownsKeyboard, { what: 'the program window focused', timeout: 30000 });
          assert.ok(main, 'the window is shown');
          assert.equal((await pageFocus()).element, 'Try again');
          await env.screenshot('keyboard-declined');
          await terminal.scenario('approve');
          await key('Return');
          await heading('Payment approved');
          await waitFor(async () => (await service.charge('kb_enter')).status === 'PAID',
            { what: 'the charge paid' });
          await view.until((s) => s.idle, 'back to idle after the auto-hide');
        });

      await t.test('Escape during a payment asks to cancel and keeps full screen', async () => {
        await service.control('POST', 'charges', charge('kb_escape', 'KBESC1', 4100));
        await terminal.scenario('slow');
        await terminal.delay(120000);
        await app.clearEvents();
        const run = await env.run([link('kb_escape')]);
        assert.equal(run.status, 0, run.stderr);
        await heading('Tap or insert the card');
        await waitFor(async () => (await app.events()).some((e) => e.name === 'window-fullscreen'
          && e.payload === true), { what: 'full screen' });
        await waitFor(ownsKeyboard, { what: 'the program window focused', timeout: 30000 });
        await key('Escape');
        await view.until((s) => s.dialog === 'Cancel this payment?', 'the cancel question');
        assert.equal((await pageFocus()).element, 'Keep waiting');
        await env.screenshot('keyboard-cancel-question');
        await key('Escape');
        await view.until((s) => s.dialogs === 0 && s.heading === 'Tap or insert the card',
          'still waiting for the card');
        // Cancelled once the terminal has the payment, so that the cancel reaches it.
        await waitFor(async () => (await app.call('money_status')).busy?.on_terminal === true,
          { what: 'the payment on the terminal' });
        await key('Escape');
        await view.until((s) => s.dialog === 'Cancel this payment?', 'the cancel question again');
        await key('Tab');
        assert.equal((await pageFocus()).element, 'Cancel payment');
        await key('Return');
        // The cancel ended the payment, and the shell's outcome says it was the
        // operator's cancel: nothing else may be shown.
        const ended = await view.until((s) => s.dialogs === 0
          && s.heading !== 'Tap or insert the card', 'the end of the payment');
        assert.equal(ended.heading, 'Payment cancelled');
        assert.equal(ended.muted, 'Nothing was charged. You can charge again.');
        assert.equal((await pageFocus()).element, 'Close');
        const fullscreen = (await app.events()).filter((e) => e.name === 'window-fullscreen');
        assert.ok(fullscreen.every((e) => e.payload === true),
          `never left full screen while money moved: ${JSON.stringify(fullscreen)}`);
        assert.equal((await service.charge('kb_escape')).status, 'PENDING');
        const ledger = await terminal.ledger();
        assert.equal(ledger.sales.filter((s) => s.reference === 'KBESC1').length, 0);
      });
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });
