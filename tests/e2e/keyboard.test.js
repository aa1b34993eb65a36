// The counter with the keyboard alone, against the real program under a
// window manager, the billing stand-in and the simulated terminal. Keys are
// real X key presses (xdotool through XTEST) sent to whatever window has the
// keyboard, so each step also proves where the focus is:
//   - a link brings the window forward over another application's window,
//     and the window takes the keyboard;
//   - a declined payment offers Try again under the focus: Enter pays;
//   - Escape during a payment asks to cancel (Escape again keeps waiting),
//     the window stays in full screen; the answer cancels;
//   - after every action that disables its button (Sign in, Connect, a
//     confirmed dialog, Sign out) the focus lands where the next key is
//     useful, each focused control shows its ring (the paying panel too),
//     and Tab never stops on nothing;
//   (a terminal that never answers the payment's request is the page suite's:
//   here the program asks the terminal's last sale first, and a line down
//   then stops the payment before its request is sent.)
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

test('keyboard alone: sign-in, picker, focus from a link, Enter pays, Escape asks to cancel, sign-out',
  { timeout: 840000 },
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
      const pageFocus = () => app.page.evaluate(() => {
        const active = document.activeElement;
        const style = getComputedStyle(active);
        return {
          element: active.tagName === 'BUTTON' ? active.textContent.trim()
            : active.matches('section.reader') ? 'panel' : active.tagName,
          ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
        };
      });
      // The focus comes to rest on `element` (never on nothing), with its ring.
      const focusOn = async (element) => {
        let last;
        // The engine may draw the ring a moment after the focus moves (the
        // key press that moved it is still being handled): wait for both.
        await waitFor(async () => {
          last = await pageFocus();
          return last.element === element && last.ring;
        }, { what: () => `the focus on ${element} with its ring (it is on ${JSON.stringify(last)})`, timeout: 30000 });
      };
      // Tab until `element` has the focus; every stop on the way is a control.
      const tabTo = async (element, most = 8) => {
        for (let i = 0; i < most; i += 1) {
          const at = await pageFocus();
          if (at.element === element) return;
          assert.ok(!['BODY', 'HTML'].includes(at.element), `a Tab stop on nothing before ${element}`);
          await key('Tab');
        }
        assert.equal((await pageFocus()).element, element);
      };

      await view.until((s) => s.login, 'the sign-in screen');
      await waitFor(ownsKeyboard, { what: 'the program window focused', timeout: 30000 });
      await focusOn('Sign in with Tarvo');
      await key('Return');
      await view.until((s) => s.idle, 'the idle panel');
      // Sign in was disabled while the browser signed in; the idle panel's
      // main action has the keyboard now.
      await focusOn('Today at this counter…');
      await app.call('update_settings', { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });

      await t.test('the picker connects by keyboard; the focus waits on Close meanwhile', async () => {
        await tabTo('Choose card terminal…');
        await key('Return');
        await view.until((s) => s.dialog === 'Card terminal', 'the picker');
        await focusOn('SELECT');
        // The arrow keys choose the simulated terminal's port in the list.
        for (let i = 0; i < 6; i += 1) {
          if (await app.page.$eval('.dialog select', (e) => e.value) === terminal.port) break;
          await key('Down');
        }
        assert.equal(await app.page.$eval('.dialog select', (e) => e.value), terminal.port);
        await tabTo('Connect');
        await key('Return');
        await view.until((s) => s.banner === 'Card terminal connected.Card terminal software: PlugPag 1.0.12-sim'
          || /^Card terminal connected\./.test(s.banner ?? ''), 'connected');
        await focusOn('Close');
        await env.screenshot('keyboard-picker-connected');
        await key('Return');
        await view.until((s) => s.dialogs === 0, 'the picker closed');
        await focusOn('Choose card terminal…');
      });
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
          await heading('Payment declined');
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
        await key('Return');
        await view.until((s) => s.idle, 'back to idle');
      });

      await t.test('signing out by keyboard lands on Sign in', async () => {
        // A second launch with no link brings the window back.
        const shown = await env.run([]);
        assert.equal(shown.status, 0, shown.stderr);
        await waitFor(() => app.mainWindowShown(), { what: 'the window back' });
        await waitFor(ownsKeyboard, { what: 'the program window focused', timeout: 30000 });
        await view.until((s) => s.idle, 'the idle panel');
        await app.page.evaluate(() => document.querySelector('.idle-tools button').focus());
        await tabTo('Sign out…');
        await key('Return');
        await view.until((s) => s.dialog === 'Sign out?', 'the sign-out question');
        await focusOn('Cancel');
        await key('Tab');
        await focusOn('Sign out');
        await key('Return');
        await view.until((s) => s.login, 'the sign-in screen');
        await focusOn('Sign in with Tarvo');
      });
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });
