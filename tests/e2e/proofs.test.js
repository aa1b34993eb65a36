// The money path's proofs against the real program: whether a sale was made
// is decided from the terminal's own records (transaction codes and user
// references), never from its clock; open doubts are settled before the
// terminal is asked again; the operator settles what the terminal can no
// longer tell; an unreadable journal stops the money; the page cannot record
// money on its own.
//
// The simulated terminal and the billing stand-in play each case; then the
// terminal's ledger is held against billing's records: the number of sales
// per user reference, each charge's state and transaction code, and the
// journal's state where it matters. The operator's moves are the page's own
// (links, Cancel, Try again, Close) and, for the doubt they settle by hand,
// the page's bridge. A table of the results goes to
// tests/artifacts/e2e/proofs-matrix.txt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Env, artifactsDir, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';
import { checkLedger, ledgerMark, pendingCharge } from './ledger-check.js';
import { Counter, link } from './counter.js';

const appId = 'br.com.tarvo.billingpos';
const HOUR = 3600;

const charge = (id, reference, amount) => pendingCharge(id, reference, amount, `Proof ${id}`);

const texts = {
  failed: 'Payment not completed',
  cancelled: 'Payment cancelled',
  doubt: 'Check the card terminal',
  error: "Couldn't charge",
  refundFailed: "Couldn't refund",
  present: 'Tap or insert the card',
  approved: 'Payment approved',
  refunded: 'Sale refunded',
  alreadyPaid: 'This charge is already paid.',
  noSale: /No sale was approved — you can try again\.$/,
  inDoubt: /didn't confirm whether a sale was made/,
};
// Where a flow stops: approved, refunded, failed one way or another.
const ends = [texts.approved, texts.refunded, texts.failed, texts.cancelled, texts.doubt,
  texts.error, texts.refundFailed, texts.alreadyPaid];

test('money proofs: the grown fault matrix against the real program', { timeout: 840000 },
  async (t) => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    const results = [];
    const keypadReferences = new Set();
    let app;
    let view;
    try {
      const { service, terminal } = await startStandIns(env, started);
      const base = { ...env.options.env };
      // The final answer's wait below the stretched range, so a lost answer
      // is given up on in under a second; without it (`stretched`) only the
      // operator's cancel ends a wait, as in production.
      const quick = { TARVO_SIM_RESULT_WAIT_MS: '900' };
      const stretched = {};
      const journalFile = path.join(env.dirs.XDG_DATA_HOME, appId, 'sales-journal.json');

      let waits = null;  // quick or stretched: how the running program was started
      const launch = async (extra = quick) => {
        env.options.env = { ...base, ...extra };
        waits = extra;
        app = await env.launch();
        view = new PageView(app);
        await view.until((s) => s.idle, 'the idle panel after the start');
        return app;
      };
      const kill = async () => {
        process.kill(-app.pid, 'SIGKILL');
        await app.exited;
        await app.detach();
      };
      const counter = new Counter({ env, service, terminal, program: () => ({ app, view }),
        ends, approved: texts.approved });
      const { open, outcome, toIdle, addCharges, billingReaches, payThroughLink, salesOf,
        settled } = counter;
      const paySeen = () => waitFor(async () => (await terminal.requests())
        .some((r) => r.kind === 'PAY'), { what: 'the payment request on the terminal' });
      const journalOf = async (chargeId) => (await app.call('journal_today')).entries
        .filter((e) => e.charge_id === chargeId);

      // What the case expects when it ends: per user reference the number of
      // sales the terminal made; per charge billing's state and the sale
      // whose code it carries (by the sale's reference; null: no code), and
      // for a refund the code billing keeps for it: the terminal's refund
      // code, or the charge id when its answer was lost ('answer lost');
      // the number of refunds the case made.
      let caseSince;  // the ledger and records as the running case found them
      const expectMoney = async (name, { sales = {}, charges = {}, refunds }) => {
        const ledger = await terminal.ledger();
        for (const [reference, count] of Object.entries(sales)) {
          const made = ledger.sales.filter((s) => s.reference === reference);
          assert.equal(made.length, count, `${name}: sales on the terminal for ${reference}`);
        }
        for (const [id, want] of Object.entries(charges)) {
          const c = await billingReaches(id, want.status).catch(() => service.charge(id));
          assert.equal(c.status, want.status, `${name}: billing's state of ${id}`);
          const sale = want.sale && ledger.sales.find((s) => s.reference === want.sale);
          assert.equal(c.provider_transaction_code ?? null, sale ? sale.code : null,
            `${name}: the transaction code billing keeps for ${id}`);
          if (want.refund) {
            const refund = ledger.refunds.find((r) => r.sale === sale.code);
            assert.ok(refund, `${name}: no refund of ${id}'s sale on the terminal`);
            assert.equal(c.refund_transaction_code, want.refund === 'answer lost' ? id : refund.code,
              `${name}: refund code of ${id}`);
          }
        }
        if (refunds !== undefined) {
          assert.equal(ledger.refunds.length - caseSince.refunds, refunds,
            `${name}: refunds the case made`);
        }
      };


      // One case: each starts on the idle panel of a running program, with a
      // terminal that answers on its own clock at the PC's time.
      // `needs`: the waits the case needs the program started with.
      const proofCase = (name, body, needs = quick) => t.test(name, async () => {
        const row = { name, outcome: 'failed' };
        results.push(row);
        counter.startCase();
        try {
          await terminal.line(true);
          await terminal.scenario('approve');
          await terminal.clock(0);
          if (app?.child.running && waits !== needs) await kill();
          if (!app?.child.running) await launch(needs);
          await toIdle();
          await terminal.clearRequests();
          const since = await ledgerMark(terminal, service);
          caseSince = since;
          row.shown = await body();
          await settled();
          Object.assign(row, await checkLedger(name, { terminal, service },
            { since, keypad: keypadReferences }), { outcome: 'ok' });
        } catch (error) {
          row.why = error.message.split('\n')[0];
          await env.screenshot(`proofs-failed-${results.length}`).catch(() => {});
          throw error;
        }
      });

      await t.test('set-up: signed in, organisation and terminal chosen', async () => {
        env.options.env = { ...base, ...stretched };
        waits = stretched;
        app = await env.launch();
        view = new PageView(app);
        await counter.setUp();
      });

      // The terminal's clock an hour behind and an hour ahead of the PC's, with
      // each fault that once made a clock decide "no sale". The operator
      // presses Try again when the page offers it, as they would.
      const clocks = [{ name: '1 hour behind', offset: -HOUR, tag: 'B' },
        { name: '1 hour ahead', offset: HOUR, tag: 'A' }];
      const retryWhenOffered = async (shown) => {
        const noSale = shown.heading === texts.cancelled
          || (shown.heading === texts.failed && texts.noSale.test(shown.muted ?? ''));
        if (!noSale) return shown;
        await view.press('Try again');
        return outcome('the flow after Try again');
      };
      const clockFaults = [
        {
          fault: 'a cancel after the card (the terminal completes the sale)',
          needs: stretched,  // the cancel, not a time-out, ends the wait
          play: async (id) => {
            // The host authorises until the program's last-sale question
            // after the cancel is taken; then the sale commits and answers it.
            await terminal.scenario('complete-anyway');
            await terminal.delay(60000);
            await open(link('charge', id));
            await view.until((s) => s.heading === texts.present, 'the card prompt');
            await paySeen();
            const asked = (await terminal.requests()).filter((r) => r.kind === 'LAST').length;
            await view.press('Cancel');
            await waitFor(async () => (await terminal.requests())
              .filter((r) => r.kind === 'LAST').length > asked,
            { interval: 20, what: 'the last-sale question after the cancel' });
            await terminal.hurry();
            return retryWhenOffered(await outcome('the end of the cancelled payment'));
          },
        },
        {
          fault: 'a kill -9 while the terminal waits (the customer pays meanwhile)',
          play: async (id, reference) => {
            await terminal.scenario('slow');
            await terminal.delay(2500);
            await open(link('charge', id));
            await view.until((s) => s.heading === texts.present, 'the card prompt');
            await paySeen();
            await kill();
            await waitFor(async () => (await salesOf(reference)).length > 0,
              { what: 'the sale on the terminal' });
            await terminal.scenario('approve');
            await launch(waits);
            // Recorded at the restart, before the link is opened again.
            await billingReaches(id, 'PAID', 60000);
            await open(link('charge', id));
            return retryWhenOffered(await outcome('the link opened again after the restart'));
          },
          shown: texts.alreadyPaid,
        },
        {
          fault: 'a lost answer',
          play: async (id) => {
            await terminal.scenario('lost-answer');
            await open(link('charge', id));
            return retryWhenOffered(await outcome('the end of the payment'));
          },
        },
      ];
      for (const [f, fault] of clockFaults.entries()) {
        for (const clock of clocks) {
          const id = `pf_clock_${f}${clock.tag}`;
          const reference = `PFCLK${f}${clock.tag}`;
          await proofCase(`clock ${clock.name}: ${fault.fault}`, async () => {
            await addCharges(charge(id, reference, 3000 + f * 10 + (clock.offset > 0 ? 1 : 0)));
            await terminal.clock(clock.offset);
            const shown = await fault.play(id, reference);
            await toIdle();
            await expectMoney(id, { sales: { [reference]: 1 },
              charges: { [id]: { status: 'PAID', sale: reference } } });
            assert.equal(shown.heading, fault.shown ?? texts.approved, JSON.stringify(shown));
            assert.deepEqual((await journalOf(id)).map((e) => e.state), ['recorded']);
            return `${shown.heading}; one sale, recorded`;
          }, fault.needs);
        }
      }

      // A payment in doubt (the line dropped after the card), then another
      // charge paid once the line is back: the doubt is settled first.
      const doubts = [
        { name: 'sale made', scenario: 'line-drop', tag: 'M', made: 1, state: 'recorded' },
        { name: 'sale not made', scenario: 'line-drop-before-sale', tag: 'N', made: 0,
          state: 'no_sale' },
      ];
      for (const d of doubts) {
        await proofCase(`a doubt (${d.name}) followed by another charge's payment`, async () => {
          const [a, b] = [`pf_doubt_${d.tag}a`, `pf_doubt_${d.tag}b`];
          const [ra, rb] = [`PFDBT${d.tag}A`, `PFDBT${d.tag}B`];
          await addCharges(charge(a, ra, 4100), charge(b, rb, 4200));
          await terminal.scenario(d.scenario);
          await open(link('charge', a));
          const doubt = await outcome('the payment in doubt');
          assert.equal(doubt.heading, texts.doubt);
          assert.match(doubt.muted, texts.inDoubt);
          await toIdle();
          await terminal.line(true);
          await terminal.scenario('approve');
          await payThroughLink(b);
          await expectMoney(d.name, { sales: { [ra]: d.made, [rb]: 1 }, charges: {
            [a]: d.made ? { status: 'PAID', sale: ra } : { status: 'PENDING', sale: null },
            [b]: { status: 'PAID', sale: rb },
          } });
          assert.deepEqual((await journalOf(a)).map((e) => e.state), [d.state]);
          assert.deepEqual((await journalOf(b)).map((e) => e.state), ['recorded']);
          return `${a}: ${d.state}; ${b}: recorded`;
        });
      }

      // A sale on the terminal's keypad while a doubt is open: the terminal
      // can no longer tell, another charge is not held up, and the operator
      // settles the doubt one way or the other.
      const keypadCases = [
        { name: 'the customer was charged', scenario: 'line-drop', tag: 'C', charged: true },
        { name: 'the customer was not charged', scenario: 'line-drop-before-sale', tag: 'N',
          charged: false },
      ];
      for (const k of keypadCases) {
        await proofCase(`a keypad sale while a doubt is open, resolved: ${k.name}`, async () => {
          const [a, c] = [`pf_keypad_${k.tag}a`, `pf_keypad_${k.tag}c`];
          const [ra, rc, rk] = [`PFKPD${k.tag}A`, `PFKPD${k.tag}C`, `PFKPD${k.tag}K`];
          await addCharges(charge(a, ra, 5100), charge(c, rc, 5200));
          await terminal.scenario(k.scenario);
          await open(link('charge', a));
          assert.match((await outcome('the payment in doubt')).muted, texts.inDoubt);
          await toIdle();
          await terminal.line(true);
          await terminal.scenario('approve');
          keypadReferences.add(rk);
          await terminal.keypadSale(rk, 990);
          await payThroughLink(c);  // another charge is not held up
          const [open1] = await journalOf(a);
          assert.equal(open1?.state, 'in_doubt', 'the terminal cannot tell any more');
          assert.equal((await service.charge(a)).status, 'PENDING');

          const cCode = (await salesOf(rc))[0].code;
          const aSale = (await salesOf(ra))[0];
          const resolve = (charged, transactionCode) => app.call('resolve_doubt',
            { entryId: open1.id, charged, transactionCode });
          // A code another entry owns is refused, whichever way.
          await assert.rejects(resolve(true, cCode), /./, 'another entry\'s code');
          if (k.charged) {
            const answer = await resolve(true, aSale.code);
            assert.equal(answer.transaction_code, aSale.code);
            await billingReaches(a, 'PAID');
          } else {
            const answer = await resolve(false, '');
            assert.equal(answer.state, 'no_sale');
            // The charge can be paid again, once.
            await payThroughLink(a);
          }
          const [done] = await journalOf(a).then((list) => list.filter((e) => e.id === open1.id));
          assert.equal(done.state, k.charged ? 'recorded' : 'no_sale');
          assert.ok(done.resolved_by, 'who settled it');
          assert.ok(done.resolved_at > 0, 'when it was settled');
          await assert.rejects(resolve(false, ''), /./, 'a settled entry is settled once');
          await expectMoney(k.name, { sales: { [ra]: 1, [rc]: 1, [rk]: 1 }, charges: {
            [a]: { status: 'PAID', sale: ra }, [c]: { status: 'PAID', sale: rc },
          } });
          return k.charged ? 'recorded with the receipt\'s code' : 'closed, paid again once';
        });
      }

      await proofCase('the same user reference on two charges, a fault on the first', async () => {
        const [x, y, ref] = ['pf_same_x', 'pf_same_y', 'PFSAMEREF'];
        await addCharges(charge(x, ref, 6100), charge(y, ref, 6200));
        await terminal.scenario('line-drop');
        await open(link('charge', x));
        assert.match((await outcome('x in doubt')).muted, texts.inDoubt);
        await toIdle();
        await terminal.line(true);
        await terminal.scenario('slow');
        await terminal.delay(60000);
        // x's request is forgotten, so the cancel waits for y's to reach the
        // terminal: pressed earlier, it stops y before the terminal is asked.
        await terminal.clearRequests();
        await open(link('charge', y));
        await view.until((s) => s.heading === texts.present, 'the card prompt for y');
        await paySeen();
        await view.press('Cancel');
        const shown = await outcome('y cancelled before any card');
        await toIdle();
        await terminal.scenario('approve');
        await expectMoney('same reference', { sales: { [ref]: 1 }, charges: {
          [x]: { status: 'PAID', sale: ref }, [y]: { status: 'PENDING', sale: null },
        } });
        assert.equal(shown.heading, texts.cancelled);
        assert.equal(shown.muted, 'Nothing was charged. You can charge again.');
        assert.deepEqual((await journalOf(x)).map((e) => e.state), ['recorded']);
        assert.deepEqual((await journalOf(y)).map((e) => e.state), ['no_sale']);
        return 'x recorded with its sale; y no sale';
      });

      await proofCase('a refund in doubt followed by a sale', async () => {
        const [r, p] = ['pf_refund_r', 'pf_refund_p'];
        await addCharges(charge(r, 'PFRFNDR', 7100), charge(p, 'PFRFNDP', 7200));
        await payThroughLink(r);
        await terminal.scenario('refund-line-drop');
        await open(link('refund', r));
        await view.until((s) => s.heading === 'Refund this sale?', 'the refund question');
        await view.press('Refund on the card terminal');
        const doubt = await outcome('the refund in doubt');
        await toIdle();
        await terminal.line(true);
        await terminal.scenario('approve');
        await payThroughLink(p);
        // The line dropped, so the terminal was asked again on a new connection:
        // what it shows then cannot prove the refund by itself. Where the settle
        // left it open, the operator answers "The refund was made", as on
        // "Today at this counter".
        const [open1] = (await journalOf(r)).filter((e) => e.state === 'in_doubt');
        if (open1) {
          await app.call('resolve_doubt', { entryId: open1.id, charged: true, transactionCode: '' });
          await billingReaches(r, 'REFUNDED');
        }
        await expectMoney('refund in doubt', { refunds: 1, sales: { PFRFNDR: 1, PFRFNDP: 1 },
          charges: { [r]: { status: 'REFUNDED', sale: 'PFRFNDR', refund: 'answer lost' },
            [p]: { status: 'PAID', sale: 'PFRFNDP' } } });
        assert.equal(doubt.heading, texts.refundFailed);
        const states = (await journalOf(r)).map((e) => `${e.action}:${e.state}`);
        assert.deepEqual(states, ['refund:refunded', 'charge:recorded']);
        return 'refund settled before the sale, recorded';
      });

      await proofCase('the page\'s billing calls that record money are refused', async () => {
        const [pending, paid] = ['pf_billing_pending', 'pf_billing_paid'];
        await addCharges(charge(pending, 'PFBILLP', 8100), charge(paid, 'PFBILLD', 8200));
        await payThroughLink(paid);
        const before = await service.records();
        const complete = { provider: 'pagseguro', transactionCode: 'MADEUP0001' };
        const refund = { source: 'terminal', transactionCode: 'MADEUP0002' };
        const calls = [
          ['POST', `/charges/${pending}/complete`, complete],
          ['post', `/charges/${pending}/complete`, complete],
          ['POST', `/charges/${pending}/complete?from=page`, complete],
          ['POST', `/charges/${pending}/./complete`, complete],
          ['POST', `/charges/${pending}/x/../complete`, complete],
          ['POST', `/charges/${pending}/%63omplete`, complete],
          ['POST', `/charges/${paid}/refund-external`, refund],
          ['POST', `/charges/${paid}/refund-external#top`, refund],
        ];
        const accepted = [];
        for (const [method, route, body] of calls) {
          await app.call('billing', { method, path: route, body })
            .then(() => accepted.push(`${method} ${route}`), () => {});
        }
        assert.deepEqual(await service.records(), before, 'billing changed');
        assert.deepEqual(accepted, [], 'calls the shell let through');
        assert.equal((await service.charge(pending)).status, 'PENDING');
        assert.equal((await service.charge(paid)).status, 'PAID');
        return `${calls.length} calls refused, billing unchanged`;
      });

      await proofCase('a refund with another charge\'s code is refused before the terminal',
        async () => {
          const [g1, g2] = ['pf_code_g1', 'pf_code_g2'];
          await addCharges(charge(g1, 'PFCODEG1', 9100), charge(g2, 'PFCODEG2', 9200));
          // g1 paid last: its sale is the one the terminal would refund.
          for (const id of [g2, g1]) await payThroughLink(id);
          const g1Code = (await service.charge(g1)).provider_transaction_code;
          await terminal.clearRequests();
          const refused = [];
          for (const code of [g1Code, 'MADEUP0003']) {
            await app.call('terminal_refund', { chargeId: g2, transactionCode: code })
              .then(() => {}, () => refused.push(code));
          }
          assert.deepEqual(refused, [g1Code, 'MADEUP0003'], 'refunds refused');
          assert.deepEqual((await terminal.requests()).filter((r) => r.kind === 'RFND'), [],
            'the terminal was asked to refund');
          await expectMoney('refund code', { refunds: 0, charges: {
            [g1]: { status: 'PAID', sale: 'PFCODEG1' }, [g2]: { status: 'PAID', sale: 'PFCODEG2' },
          } });
          return 'refused; nothing asked of the terminal';
        });

      await proofCase('an unreadable journal at start stops the money until acknowledged',
        async () => {
          const j = 'pf_journal_j';
          await addCharges(charge(j, 'PFJRNL', 9900));
          await kill();
          const garbage = '{"entries": [ this is not a journal';
          fs.writeFileSync(journalFile, garbage, { mode: 0o600 });
          await launch();
          const status = await app.call('money_status');
          assert.ok(status.journal_problem, 'money_status names the problem');
          assert.equal(status.journal_problem.kind, 'old_journal');
          assert.equal(status.journal_problem.acknowledge, true);
          assert.equal(fs.readFileSync(journalFile, 'utf8'), garbage, 'the file left as it was');
          assert.ok(!status.journal_problem.text.includes(path.basename(journalFile)),
            status.journal_problem.text);
          await terminal.clearRequests();
          await open(link('charge', j));
          const refused = await outcome('the refused payment');
          assert.equal(refused.heading, texts.error);
          assert.ok(refused.muted.includes(status.journal_problem.text.slice(0, 40)), refused.muted);
          // A refund the shell could otherwise tie to its charge.
          const g1 = await service.control('GET', 'charges/pf_code_g1').catch(() => null);
          await assert.rejects(app.call('terminal_refund', { chargeId: 'pf_code_g1',
            transactionCode: g1?.provider_transaction_code ?? 'MADEUP0004' }), /./);
          assert.deepEqual((await terminal.requests()).filter((r) => r.kind !== 'HELO'), [],
            'the terminal was asked while the money was stopped');
          await toIdle();
          const after = await app.call('acknowledge_journal_problem');
          assert.equal(after.journal_problem, null);
          await payThroughLink(j);
          await expectMoney('unreadable journal', { sales: { PFJRNL: 1 },
            charges: { [j]: { status: 'PAID', sale: 'PFJRNL' } } });
          return 'refused, then paid once after the acknowledgement';
        });
    } finally {
      fs.mkdirSync(artifactsDir, { recursive: true });
      const table = ['| case | outcome | shown | sales so far | refunds so far | why |',
        '|---|---|---|---|---|---|',
        ...results.map((r) => `| ${r.name} | ${r.outcome} | ${r.shown ?? ''} | ${r.sales ?? ''} ` +
          `| ${r.refunds ?? ''} | ${(r.why ?? '').replaceAll('|', '/')} |`)].join('\n');
      fs.writeFileSync(path.join(artifactsDir, 'proofs-matrix.txt'), `${table}\n`);
      console.log(table);
      await env.close();
      for (const s of started.reverse()) await s.stop();
    }
  });
