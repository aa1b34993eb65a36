// The tray shows that work waits, against the real program, the billing
// stand-in and the simulated terminal: a sale billing refused to record puts
// a mark on the tray icon, "Today at this counter…" in the tray menu opens
// the day's entries in the window, and once the sale is recorded the icon
// is plain again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env, pixelDifference, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

test('the tray icon is marked while a sale awaits recording; the tray opens the day',
  { timeout: 600000 }, async () => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    try {
      const { service, terminal } = await startStandIns(env, started);
      const app = await env.launch();
      const view = new PageView(app);
      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings', { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');

      let shots = 0;
      const iconShot = async () => {
        const icon = await app.trayIcon();
        shots += 1;
        return env.captureWindow(icon.id, `tray-icon-${shots}`);
      };
      const plain = await iconShot();

      await service.control('POST', 'charges', { id: 'tw_wait', status: 'PENDING', amount: 3300,
        currency: 'brl', description: 'Tray work', tap_to_pay: { type: 'credit', installments: 1,
          user_reference: 'TRAYWORK1' } });
      await service.fault({ path_prefix: '/charges/tw_wait/complete', kind: '500-html', count: 1 });
      const run = await env.run(['tarvo-billing://charge/tw_wait?org=org_demo&mode=dev']);
      assert.equal(run.status, 0, run.stderr);
      await view.until((s) => s.heading === 'Payment approved' && /Billing didn't confirm/
        .test(s.muted ?? ''), 'the approved sale billing refused');
      assert.equal((await app.call('money_status')).awaiting_recording, 1);
      const marked = await waitFor(async () => {
        const shot = await iconShot();
        return (await pixelDifference(plain, shot)) > 0 ? shot : null;
      }, { what: 'the mark on the tray icon', interval: 250 });
      await env.screenshot('tray-work-marked');

      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
      await app.openTrayMenu();
      await app.chooseTrayItem(4);
      await waitFor(() => app.page.evaluate(() => document.querySelector('.today h1')?.textContent
        === 'Today at this counter'), { what: 'the day opened from the tray' });
      await waitFor(() => app.mainWindowShown(), { what: 'the window brought forward' });
      await view.press('Back');
      await view.until((s) => s.idle, 'the idle panel again');
      await waitFor(async () => {
        await view.press('Record now').catch(() => {});
        return (await service.charge('tw_wait')).status === 'PAID';
      }, { what: 'the sale recorded', interval: 500 });
      await waitFor(async () => (await pixelDifference(plain, await iconShot())) === 0,
        { what: 'the plain tray icon again', interval: 250 });
      assert.notEqual(await pixelDifference(plain, marked), 0);
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });
