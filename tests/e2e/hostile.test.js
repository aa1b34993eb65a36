// A billing service that shouts: `complete` answers a 17 MiB error text. The
// real program shows a short error, keeps the approved sale waiting, and
// after a restart (killed, as a crash would) records it once; the card is
// never charged again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const link = (id) => `tarvo-billing://charge/${id}?org=org_demo&mode=dev`;
const charge = (id, reference) => ({
  id, status: 'PENDING', amount: 1500, currency: 'brl', description: `Hostile ${id}`,
  item: { name: `Item ${id}` },
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});

test('a huge error text on complete, then a restart: the sale is recorded once',
  { timeout: 600000 }, async () => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    let app;
    try {
      const { service, terminal } = await startStandIns(env, started);
      app = await env.launch();
      let view = new PageView(app);
      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings',
        { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');

      await service.control('POST', 'charges', charge('hx_shout', 'HXSHOUT1'));
      await service.fault({ path_prefix: '/charges/hx_shout/complete', kind: 'huge-error',
        size: 17 << 20, count: 1 });
      const run = await env.run([link('hx_shout')]);
      assert.equal(run.status, 0, run.stderr);
      await view.until((s) => s.heading === 'Payment approved', 'the approved sale');
      // The sale waits for billing with a short note, never the whole text.
      const waiting = await waitFor(async () => {
        const status = await app.call('money_status');
        const entry = (status.open ?? []).find((e) => e.charge_id === 'hx_shout');
        return entry && entry.note ? entry : false;
      }, { what: 'the sale waiting with a note' });
      assert.ok(waiting.note.length <= 1024, `note of ${waiting.note.length} characters`);
      assert.equal((await service.records()).length, 0);

      process.kill(-app.pid, 'SIGKILL');
      await app.exited;
      await app.detach();
      app = await env.launch();
      view = new PageView(app);
      await waitFor(async () => (await service.charge('hx_shout')).status === 'PAID',
        { what: 'the sale recorded after the restart', timeout: 90000 });
      const records = await service.records();
      assert.equal(records.length, 1);
      assert.equal(records[0].charge, 'hx_shout');
      assert.equal((await terminal.ledger()).sales.length, 1, 'the card was charged once');
    } finally {
      await env.close();
      for (const s of started.reverse()) await s.stop();
    }
  });
