// The shell's boundary with billing and the page, against the real program,
// the simulated terminal and the billing stand-in; after each case the
// terminal's ledger is held against billing's records:
//   - a same-origin 302 on `complete` is no success: the sale waits for its
//     recording (no GET is made of the POST), and is recorded once when
//     billing answers properly again;
//   - Cancel reaches the payment of a charge whose link id carries escapes;
//   - the terminal is asked for the charge billing holds: a page asking
//     another amount is refused before the terminal is asked;
//   - a 6 MiB user reference from billing is stored bounded and the payment
//     goes on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { Env, runCommand, waitFor } from './harness.js';
import { checkLedger, ledgerMark, pendingCharge } from './ledger-check.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const appId = 'br.com.tarvo.billingpos';
const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;

const texts = {
  present: 'Tap or insert the card',
  approved: 'Payment approved',
  cancelled: 'Payment cancelled',
  error: "Couldn't charge",
  changed: "The charge in Billing isn't the one on the screen (another amount or other terms). " +
    'Nothing was charged — open the charge again.',
};

test('the boundary with billing and the page', { timeout: 840000 }, async (t) => {
  const env = await Env.create({ tray: true, language: 'en_US' });
  const started = [];
  let app;
  let view;
  try {
    const { service, terminal } = await startStandIns(env, started);
    const journalFile = path.join(env.dirs.XDG_DATA_HOME, appId, 'sales-journal.db');
    const open = async (address) => {
      const run = await env.run([address]);
      assert.equal(run.status, 0, run.stderr);
    };
    const heading = (text, what = text, options) =>
      view.until((s) => s.heading === text, what, options);
    const closeFlow = async () => {
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
    };
    const settled = () => waitFor(async () => {
      const status = await app.call('money_status');
      return status.busy === null && status.awaiting_recording === 0 && status.in_doubt === 0;
    }, { what: 'the journal to settle', timeout: 90000 });
    const addCharge = (c) => service.control('POST', 'charges', c);
    const journalRows = async (sql) => {
      const out = await runCommand('sqlite3', ['-readonly', '-json', journalFile, sql]);
      assert.equal(out.status, 0, out.stderr);
      return out.stdout.trim() === '' ? [] : JSON.parse(out.stdout);
    };
    const paysOnTerminal = async () => (await terminal.requests()).filter((r) => r.kind === 'PAY');

    // Each case starts from the idle panel and a terminal that approves, and
    // ends with its money checked against billing.
    const boundaryCase = (name, body) => t.test(name, async () => {
      await terminal.line(true);
      await terminal.scenario('approve');
      await view.until((s) => s.idle, 'the idle panel before the case');
      const since = await ledgerMark(terminal, service);
      try {
        await body(since);
        await settled();
      } catch (error) {
        await env.screenshot(`boundary-failed-${name.replace(/\W+/g, '-')}`).catch(() => {});
        throw error;
      }
    });

    await t.test('set-up: signed in, organisation and terminal chosen', async () => {
      app = await env.launch();
      view = new PageView(app);
      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings',
        { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');
    });

    await boundaryCase('a same-origin 302 on complete: awaiting recording, then recorded once',
      async (since) => {
        await addCharge(pendingCharge('bd_redirect', 'BDREDIR01', 2300));
        await service.fault({ path_prefix: '/charges/bd_redirect/complete',
          kind: 'redirect-charge', status: 302 });
        const before = (await service.control('GET', 'requests')).count;
        await open(link('charge', 'bd_redirect'));
        await view.until((s) => s.heading === texts.approved && /Billing didn't confirm/
          .test(s.muted ?? ''), 'the approved sale billing did not take');
        const waiting = await waitFor(async () => {
          const status = await app.call('money_status');
          const entry = (status.open ?? []).find((e) => e.charge_id === 'bd_redirect');
          return status.awaiting_recording === 1 && entry?.note ? entry : false;
        }, { what: 'the sale awaiting recording with a note' });
        assert.match(waiting.note, /redirected the request, not followed \(302\)/);
        assert.equal((await service.charge('bd_redirect')).status, 'PENDING');
        assert.equal((await service.records()).length, since.records, 'nothing recorded');
        // The POST was never turned into a GET: after the first complete, no
        // read of the charge reached billing.
        const log = (await service.control('GET', 'requests')).requests.slice(before);
        const first = log.findIndex((r) => r.method === 'POST' &&
          r.path === '/charges/bd_redirect/complete');
        assert.ok(first >= 0, 'the complete reached billing');
        assert.deepEqual(log.slice(first).filter((r) => r.method !== 'POST')
          .map((r) => `${r.method} ${r.path}`), []);
        await closeFlow();

        // Billing answers properly again: the operator's "Record now".
        await service.control('POST', 'faults/clear');
        await waitFor(async () => {
          await view.press('Record now').catch(() => {});
          return (await service.charge('bd_redirect')).status === 'PAID';
        }, { what: 'the recording once billing answers', interval: 500 });
        await settled();
        const records = (await service.records()).slice(since.records);
        assert.deepEqual(records.map((r) => [r.charge, r.kind]), [['bd_redirect', 'complete']]);
        await checkLedger('302 on complete', { terminal, service }, { since });
      });

    await boundaryCase('Cancel on a charge whose link id carries escapes reaches the terminal',
      async (since) => {
        // Billing's id is "bd cancel é"; the link carries it escaped (in
        // lower case), the payment and the cancel name it by one name.
        const id = 'bd cancel é';
        await addCharge(pendingCharge(id, 'BDCANCEL1', 2400));
        await terminal.scenario('slow');
        await terminal.delay(60000);
        await terminal.clearRequests();
        await open(link('charge', 'bd%20cancel%20%c3%a9'));
        await heading(texts.present);
        const busy = await waitFor(async () => {
          const status = await app.call('money_status');
          return status.busy?.on_terminal === true ? status.busy : false;
        }, { what: 'the payment on the terminal' });
        assert.equal(busy.charge_id, 'bd%20cancel%20%C3%A9');
        assert.equal((await paysOnTerminal()).length, 1);
        await view.press('Cancel');
        // Well before the terminal's 60 s: only the cancel ends the payment.
        const shown = await heading(texts.cancelled, 'the payment cancelled', { timeout: 40000 });
        assert.equal(shown.muted, 'Nothing was charged. You can charge again.');
        assert.equal((await terminal.ledger()).sales.filter((s) => s.reference === 'BDCANCEL1')
          .length, 0);
        assert.equal((await service.charge(id)).status, 'PENDING');
        const rows = await journalRows("SELECT charge_id, status FROM entries " +
          "WHERE charge_id LIKE 'bd%cancel%'");
        assert.deepEqual(rows, [{ charge_id: 'bd%20cancel%20%C3%A9', status: 'no_sale' }]);

        // Tried again: paid once, recorded against billing's charge.
        await terminal.scenario('approve');
        await view.press('Try again');
        await heading(texts.approved);
        await waitFor(async () => (await service.charge(id)).status === 'PAID',
          { what: 'the sale recorded' });
        await checkLedger('cancel with escapes', { terminal, service }, { since });
      });

    await boundaryCase('a page asking another amount than billing holds is refused before ' +
      'the terminal', async (since) => {
      await addCharge(pendingCharge('bd_amount', 'BDAMOUNT1', 2500));
      await terminal.clearRequests();
      // The page's own call with a figure of its own.
      await assert.rejects(app.call('terminal_pay', { chargeId: 'bd_amount', amount: 1,
        userReference: 'BDAMOUNT1', method: 'credit', installments: 1 }),
      (error) => error.message === texts.changed);
      // The charge changes in billing after the page read it: the shell's
      // own read (held back by billing) finds the new amount.
      await service.fault({ path_prefix: '/charges/bd_amount', method: 'GET', kind: 'slow',
        ms: 3000, count: 2 });
      await open(link('charge', 'bd_amount'));
      await heading(texts.present, 'the page asking the payment', { timeout: 30000 });
      await addCharge(pendingCharge('bd_amount', 'BDAMOUNT1', 2600));
      const refused = await heading(texts.error, 'the refusal');
      assert.equal(refused.muted, texts.changed);
      assert.deepEqual(await paysOnTerminal(), [], 'the terminal was never asked');
      assert.equal((await app.call('money_status')).open
        .filter((e) => e.charge_id === 'bd_amount').length, 0);
      assert.equal((await service.charge('bd_amount')).status, 'PENDING');
      await closeFlow();

      // Opened again, the page shows billing's amount and the terminal gets it.
      await open(link('charge', 'bd_amount'));
      await heading(texts.approved);
      const sales = (await terminal.ledger()).sales.filter((s) => s.reference === 'BDAMOUNT1');
      assert.deepEqual(sales.map((s) => s.amount), [2600]);
      await waitFor(async () => (await service.charge('bd_amount')).status === 'PAID',
        { what: 'the sale recorded' });
      await checkLedger('another amount', { terminal, service }, { since });
    });

    await boundaryCase('a 6 MiB user reference from billing: stored bounded, the payment ' +
      'goes on', async (since) => {
      const reference = `BDHUGE0001${'r'.repeat((6 << 20) - 10)}`;
      await addCharge(pendingCharge('bd_huge', reference, 2700));
      await open(link('charge', 'bd_huge'));
      await heading(texts.approved, 'the approved sale', { timeout: 120000 });
      await waitFor(async () => (await service.charge('bd_huge')).status === 'PAID',
        { what: 'the sale recorded' });
      const ledger = await terminal.ledger();
      const sales = ledger.sales.slice(since.sales);
      assert.deepEqual(sales.map((s) => [s.reference, s.amount]), [['BDHUGE0001', 2700]]);
      const records = (await service.records()).slice(since.records);
      assert.deepEqual(records.map((r) => [r.charge, r.code]), [['bd_huge', sales[0].code]]);
      const [row] = await journalRows("SELECT length(CAST(user_reference AS BLOB)) AS bytes, " +
        "substr(user_reference, 1, 10) AS start FROM entries WHERE charge_id = 'bd_huge'");
      assert.ok(row.bytes <= 64, `the journal keeps ${row.bytes} bytes of the reference`);
      assert.equal(row.start, 'BDHUGE0001');
      await closeFlow().catch(() => {});
    });
  } finally {
    await env.close();
    for (const s of started.reverse()) await s.stop();
  }
});
