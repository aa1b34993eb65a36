// A refund that a link starts waits for the operator, against the real
// program, the billing stand-in and the simulated terminal. Any web page can
// open a refund link, so the page shows the charge, the amount and the sale
// it refunds, and the terminal is asked nothing until the operator's
// deliberate press: the link may connect the terminal ahead, but it never
// refunds. Enter on arrival does nothing (the keyboard starts on the panel),
// and a key held since before the question, which reaches the confirm button
// only as repeats, does not confirm it either; a fresh press does.
//
// The keys are the web engine's own key events (the debugging protocol's
// input), so they go where the page's focus is, as the operator's would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';
import { pendingCharge } from './ledger-check.js';

const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;
const QUESTION = 'Refund this sale?';
const CONFIRM = 'Refund on the card terminal';

test('a refund link waits for the operator\'s press; Enter on arrival does not confirm it',
  { timeout: 600000 }, async () => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    try {
      const { service, terminal } = await startStandIns(env, started);
      const app = await env.launch();
      const view = new PageView(app);
      const open = async (address) => {
        const run = await env.run([address]);
        assert.equal(run.status, 0, run.stderr);
      };
      const refunds = async () => (await terminal.requests()).filter((r) => r.kind === 'RFND');
      // Where the page's keyboard focus is: the panel, or a button by its text.
      const focus = () => app.page.evaluate(() => {
        const active = document.activeElement;
        if (active.matches('section.reader')) return 'panel';
        return active.tagName === 'BUTTON' ? active.textContent.trim() : active.tagName;
      });

      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings', { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });

      // The sale to refund, paid through its link.
      await service.control('POST', 'charges', pendingCharge('rc_sale', 'RCSALE1', 4700, 'Refund me'));
      await open(link('charge', 'rc_sale'));
      await view.until((s) => s.heading === 'Payment approved', 'the payment');
      const paid = await service.charge('rc_sale');
      assert.equal(paid.status, 'PAID');
      const sale = paid.provider_transaction_code;
      assert.ok(sale, 'the sale has a transaction code');
      await view.until((s) => s.idle, 'the idle panel after the sale');
      await terminal.clearRequests();

      await open(link('refund', 'rc_sale'));
      const asked = await view.until((s) => s.heading === QUESTION, 'the refund question');
      assert.deepEqual(asked.slip, ['Charge: Refund me, R$47.00', `Sale to refund: ${sale}`]);
      assert.equal(await app.page.$eval('section.reader .pay-amount', (e) => e.getAttribute('aria-label')),
        'Amount to refund: R$47.00');
      assert.equal(await focus(), 'panel', 'the keyboard starts on the panel, not on the button');

      // Enter on arrival, then a key held since before the question: it
      // reaches the confirm button only as repeats.
      await app.page.keyboard.press('Enter');
      await app.page.keyboard.down('Enter');
      await app.page.evaluate((label) => [...document.querySelectorAll('section.reader button')]
        .find((b) => b.textContent.trim() === label).focus(), CONFIRM);
      assert.equal(await focus(), CONFIRM);
      await app.page.keyboard.down('Enter');  // repeats
      await app.page.keyboard.down('Enter');
      await app.page.keyboard.up('Enter');
      // The page has handled every key (its answer to the next request comes
      // after them), still asks, and the shell runs nothing: the terminal got
      // no refund.
      const after = await view.snapshot();
      assert.equal(after.heading, QUESTION);
      assert.equal((await app.call('money_status')).busy, null);
      assert.deepEqual(await refunds(), [], 'the terminal was asked to refund before the press');
      assert.equal((await service.charge('rc_sale')).status, 'PAID');
      await env.screenshot('refund-confirm-question');

      // The deliberate press: a fresh Enter on the confirm button.
      await app.page.keyboard.press('Enter');
      const done = await view.until((s) => s.heading === 'Sale refunded', 'the refund');
      assert.equal(done.muted, "The amount goes back to the customer's card.");
      assert.equal((await refunds()).length, 1);
      const ledger = await terminal.ledger();
      assert.deepEqual(ledger.refunds.map((r) => r.sale), [sale]);
      await view.until((s) => s.idle, 'the idle panel after the refund');
      assert.equal((await service.charge('rc_sale')).status, 'REFUNDED');
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });

test('a refund link the operator declines reaches neither the terminal nor billing',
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
      await service.control('POST', 'charges', pendingCharge('rc_keep', 'RCKEEP1', 3100, 'Keep me'));
      const run = await env.run([link('charge', 'rc_keep')]);
      assert.equal(run.status, 0, run.stderr);
      await view.until((s) => s.heading === 'Payment approved', 'the payment');
      await view.until((s) => s.idle, 'the idle panel after the sale');
      await terminal.clearRequests();

      const refund = await env.run([link('refund', 'rc_keep')]);
      assert.equal(refund.status, 0, refund.stderr);
      await view.until((s) => s.heading === QUESTION, 'the refund question');
      await view.press("Don't refund");
      await view.until((s) => s.idle, 'the idle panel');
      assert.equal((await app.call('money_status')).busy, null);
      assert.deepEqual((await terminal.requests()).filter((r) => r.kind === 'RFND'), []);
      assert.equal((await service.charge('rc_keep')).status, 'PAID');
      assert.deepEqual((await terminal.ledger()).refunds, []);
    } finally {
      for (const part of started.reverse()) await part.stop();
      await env.close();
    }
  });
