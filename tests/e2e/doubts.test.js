// Doubts the operator settles, and the ones they must not have to, against
// the real program: a refund in doubt answered "The refund was made" and "The
// refund was not made" through the page's bridge (the command the Today
// screen calls); a typed code refused when it is a refund's or a keypad
// sale's the terminal shows with another reference; an answer that comes
// after the terminal decided the entry; a sale made after an empty record
// whose answer was lost and whose terminal then restarted (never charged
// twice); a non-ASCII reference whose lost answer the terminal's record
// proves without the operator.
//
// The simulated terminal and the billing stand-in play each case; then the
// terminal's ledger is held against billing's records (ledger-check.js). A
// table of the results goes to tests/artifacts/e2e/doubts-matrix.txt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Env, artifactsDir, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';
import { checkLedger, ledgerMark, pendingCharge } from './ledger-check.js';
import { Counter, link } from './counter.js';

const charge = (id, reference, amount) => pendingCharge(id, reference, amount, `Doubt ${id}`);

const texts = {
  failed: 'Payment not completed',
  cancelled: 'Payment cancelled',
  doubt: 'Check the card terminal',
  error: "Couldn't charge",
  refundFailed: "Couldn't refund",
  approved: 'Payment approved',
  refunded: 'Sale refunded',
  alreadyPaid: 'This charge is already paid.',
};
const ends = Object.values(texts);

test('doubts: the operator\'s answers checked, and the terminal\'s memory doubted',
  { timeout: 600000 }, async (t) => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    const results = [];
    const keypad = new Set();
    let app;
    let view;
    try {
      const { service, terminal } = await startStandIns(env, started);
      // A lost answer is given up on in under a second.
      env.options.env = { ...env.options.env, TARVO_SIM_RESULT_WAIT_MS: '900' };
      app = await env.launch();
      view = new PageView(app);

      const counter = new Counter({ env, service, terminal, program: () => ({ app, view }),
        ends, approved: texts.approved });
      const { open, outcome, toIdle, addCharges, billingReaches, payThroughLink, salesOf,
        settled } = counter;
      const entriesOf = async (chargeId) => (await app.call('journal_today')).entries
        .filter((e) => e.charge_id === chargeId);
      const doubtOf = async (chargeId, action) => {
        const found = (await entriesOf(chargeId))
          .find((e) => e.action === action && e.state === 'in_doubt');
        assert.ok(found, `${chargeId}: no ${action} in doubt`);
        return found;
      };
      // The Today screen's answer, through the page's bridge.
      const resolve = (entry, charged, transactionCode = '') =>
        app.call('resolve_doubt', { entryId: entry.id, charged, transactionCode });

      const doubtCase = (name, body) => t.test(name, async () => {
        const row = { name, outcome: 'failed' };
        results.push(row);
        counter.startCase();
        try {
          await terminal.line(true);
          await terminal.scenario('approve');
          await toIdle();
          await terminal.clearRequests();
          const since = await ledgerMark(terminal, service);
          row.shown = await body();
          await settled();
          Object.assign(row, await checkLedger(name, { terminal, service }, { since, keypad }),
            { outcome: 'ok' });
        } catch (error) {
          row.why = error.message.split('\n')[0];
          await env.screenshot(`doubts-failed-${results.length}`).catch(() => {});
          throw error;
        }
      });

      await t.test('set-up: signed in, organisation and terminal chosen', counter.setUp);

      // A refund whose line dropped, answered with the terminal out of reach
      // (the line stays down, so the settle before the answer cannot tell).
      const refundCases = [
        { name: 'made', scenario: 'refund-line-drop', tag: 'M', made: true },
        { name: 'not made', scenario: 'line-drop-before-refund', tag: 'N', made: false },
      ];
      let refundCode = null;  // the made refund's code, for the typed-code case
      for (const r of refundCases) {
        await doubtCase(`a refund in doubt resolved "${r.name}"`, async () => {
          const [id, reference] = [`dq_refund_${r.tag}`, `DQRFND${r.tag}`];
          await addCharges(charge(id, reference, 7100 + r.tag.charCodeAt(0)));
          await payThroughLink(id);
          await terminal.scenario(r.scenario);
          await open(link('refund', id));
          await view.until((st) => st.heading === 'Refund this sale?', 'the refund question');
          await view.press('Refund on the card terminal');
          assert.equal((await outcome('the refund in doubt')).heading, texts.refundFailed);
          await toIdle();
          const doubt = await doubtOf(id, 'refund');
          const sale = (await salesOf(reference))[0];
          // The sale's own code is never the refund's.
          await assert.rejects(resolve(doubt, true, sale.code), /belongs to another operation/);
          const made = (await terminal.ledger()).refunds.find((x) => x.sale === sale.code);
          assert.equal(Boolean(made), r.made, 'the terminal\'s own refund');
          if (r.made) {
            refundCode = made.code;
            const answer = await resolve(doubt, true, made.code);
            assert.equal(answer.transaction_code, made.code);
            const billed = await billingReaches(id, 'REFUNDED');
            assert.equal(billed.refund_transaction_code, made.code);
          } else {
            const answer = await resolve(doubt, false);
            assert.equal(answer.state, 'no_sale');
            assert.equal((await service.charge(id)).status, 'PAID', 'the sale stays paid');
            // Refunded again, for real, once the terminal is back.
            await terminal.scenario('approve');
            await open(link('refund', id));
            await view.until((st) => st.heading === 'Refund this sale?', 'the refund question');
            await view.press('Refund on the card terminal');
            assert.equal((await outcome('the refund made')).heading, texts.refunded);
            await toIdle();
            await billingReaches(id, 'REFUNDED');
          }
          await assert.rejects(resolve(doubt, !r.made),
            new RegExp(`no longer in doubt: the refund was ${r.made ? '' : 'not '}made`));
          await terminal.line(true);
          const want = r.made ? ['refund:refunded', 'charge:recorded']
            : ['refund:refunded', 'refund:no_sale', 'charge:recorded'];
          const states = async () => (await entriesOf(id)).map((e) => `${e.action}:${e.state}`);
          await waitFor(async () => (await states()).join() === want.join(),
            { what: `the journal's ${want.join()}`, timeout: 30000 })
            .catch(async () => assert.deepEqual(await states(), want));
          return r.made ? 'refunded with the refund\'s code' : 'closed; refunded again once';
        });
      }

      await doubtCase('a typed refund code and a typed keypad-sale code are refused', async () => {
        const [id, reference, keyRef] = ['dq_typed', 'DQTYPED', 'DQTYPEDK'];
        await addCharges(charge(id, reference, 7300));
        await terminal.scenario('line-drop');
        await open(link('charge', id));
        assert.equal((await outcome('the payment in doubt')).heading, texts.doubt);
        await toIdle();
        // Made while the line is still down: nothing settles the doubt first.
        keypad.add(keyRef);
        const keyCode = await terminal.keypadSale(keyRef, 990);
        await terminal.line(true);
        const doubt = await doubtOf(id, 'charge');
        assert.ok(refundCode, 'the refund case ran first');
        await assert.rejects(resolve(doubt, true, refundCode), /is a refund's/);
        await assert.rejects(resolve(doubt, true, keyCode),
          new RegExp(`shows this code on a sale with the reference “${keyRef}”`));
        assert.equal((await doubtOf(id, 'charge')).state, 'in_doubt');
        assert.equal((await service.charge(id)).status, 'PENDING');
        const sale = (await salesOf(reference))[0];
        const answer = await resolve(doubt, true, sale.code);
        assert.equal(answer.transaction_code, sale.code);
        await billingReaches(id, 'PAID');
        return 'both refused; the receipt\'s code taken';
      });

      await doubtCase('the dialog\'s entry decided by the terminal first', async () => {
        const [id, reference] = ['dq_decided', 'DQDECIDED'];
        await addCharges(charge(id, reference, 7400));
        await terminal.scenario('line-drop');
        await open(link('charge', id));
        assert.equal((await outcome('the payment in doubt')).heading, texts.doubt);
        await toIdle();
        const doubt = await doubtOf(id, 'charge');
        await terminal.line(true);
        // The operator answers "not charged"; the terminal's record says otherwise.
        await assert.rejects(resolve(doubt, false), /no longer in doubt: the sale was made/);
        await billingReaches(id, 'PAID');
        const entry = await waitFor(async () => (await entriesOf(id))
          .find((e) => e.state === 'recorded'), { what: 'the entry recorded' });
        assert.equal(entry.resolved_by, '', 'decided by the terminal, not the operator');
        return 'refused with "the sale was made"; recorded';
      });

      await doubtCase('a sale after an empty record, answer lost, terminal restarted', async () => {
        const [id, reference] = ['dq_restart', 'DQRESTART'];
        await addCharges(charge(id, reference, 7500));
        await terminal.forget();  // no last record: the attempt's predecessor is none
        await terminal.scenario('line-drop');
        await open(link('charge', id));
        assert.equal((await outcome('the payment in doubt')).heading, texts.doubt);
        await toIdle();
        await terminal.restart();  // the sale forgotten, the old connection gone
        await open(link('charge', id));
        const shown = await outcome('the second attempt');
        await toIdle();
        assert.notEqual(shown.heading, texts.approved, JSON.stringify(shown));
        assert.equal((await salesOf(reference)).length, 1, 'charged once');
        assert.equal((await service.charge(id)).status, 'PENDING');
        const doubt = await doubtOf(id, 'charge');
        const answer = await resolve(doubt, true, (await salesOf(reference))[0].code);
        assert.ok(['recorded', 'awaiting_recording'].includes(answer.state), answer.state);
        await billingReaches(id, 'PAID');
        return `${shown.heading}; one sale, settled by the operator`;
      });

      await doubtCase('a non-ASCII reference with a lost answer is proven by the terminal',
        async () => {
          const [id, reference] = ['dq_cafe', 'CAFÉ-01'];
          await addCharges(charge(id, reference, 7600));
          await terminal.scenario('lost-answer');
          await open(link('charge', id));
          const shown = await outcome('the payment with a lost answer');
          await toIdle();
          assert.equal(shown.heading, texts.approved, JSON.stringify(shown));
          await billingReaches(id, 'PAID');
          const entry = await waitFor(async () => (await entriesOf(id))
            .find((e) => e.state === 'recorded'), { what: 'the entry recorded' });
          assert.equal(entry.resolved_by, '', 'no operator needed');
          assert.equal(entry.note, '');
          return 'recovered from the terminal\'s record';
        });
    } finally {
      fs.mkdirSync(artifactsDir, { recursive: true });
      const table = ['| case | outcome | shown | sales so far | refunds so far | why |',
        '|---|---|---|---|---|---|',
        ...results.map((r) => `| ${r.name} | ${r.outcome} | ${r.shown ?? ''} | ${r.sales ?? ''} ` +
          `| ${r.refunds ?? ''} | ${(r.why ?? '').replaceAll('|', '/')} |`)].join('\n');
      fs.writeFileSync(path.join(artifactsDir, 'doubts-matrix.txt'), `${table}\n`);
      console.log(table);
      await env.close();
      for (const s of started.reverse()) await s.stop();
    }
  });
