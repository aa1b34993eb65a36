// Money safety of the real program, fault by fault: the simulated terminal
// and the billing stand-in play what goes wrong at a real counter (a cancel
// after the card, a line that drops, an answer lost, the program killed or
// quit mid-payment, billing down, links arriving mid-payment, a refund whose
// answer is lost). After each case, with the program restarted where it was
// stopped and left to settle, what the terminal did in that case is held
// against what billing recorded in it (tests/e2e/ledger-check.js), so one
// broken case fails alone:
//   - every sale the terminal approved is recorded once, against its charge,
//     with its transaction code;
//   - no charge has two approved sales;
//   - every refund the terminal made is recorded;
//   - nothing is recorded that the terminal did not do.
// A table of the results goes to tests/artifacts/e2e/money-matrix.txt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Env, artifactsDir, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';
import { checkLedger, ledgerMark, pendingCharge } from './ledger-check.js';
import { Counter } from './counter.js';

const appId = 'br.com.tarvo.billingpos';
const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;

// A pending charge with its own user reference, so the ledger tells the
// charges apart.
const charge = (id, reference, amount) => pendingCharge(id, reference, amount, `Matrix ${id}`);

const texts = {
  failed: 'Payment not completed',
  cancelled: 'Payment cancelled',
  inDoubt: 'Check the card terminal',
  error: "Couldn't charge",
  present: 'Tap or insert the card',
  silent: 'Waiting for the card terminal',
  silentText: "The card terminal hasn't answered this payment yet. Check that it's on and near " +
    'this computer; the payment still waits for it. If it doesn\'t come back, cancel.',
  approved: 'Payment approved',
  recording: 'Approved — recording in Billing…',
  refunded: 'Sale refunded',
  recovered: 'This sale had already been approved on the card terminal; ' +
    'the card was not charged again.',
  waiting: (name) => `Another charge arrived: ${name}. It opens when this one ends — ` +
    'to open it now, cancel this one.',
};

test('money safety: the fault matrix against the real program', { timeout: 840000 }, async (t) => {
  const env = await Env.create({ tray: true, language: 'en_US' });
  const started = [];
  const results = [];
  let app;
  let view;
  try {
    const { service, terminal } = await startStandIns(env, started);
    const base = { ...env.options.env };
    // The final answer's wait below the stretched range: a lost answer is
    // given up on in under a second instead of three minutes.
    const quick = { TARVO_SIM_RESULT_WAIT_MS: '900' };
    const journalFile = path.join(env.dirs.XDG_DATA_HOME, appId, 'sales-journal.db');

    const counter = new Counter({ env, service, terminal, program: () => ({ app, view }),
      ends: [], approved: texts.approved });
    const launch = async (extra = quick) => {
      env.options.env = { ...base, ...extra };
      app = await env.launch();
      view = new PageView(app);
      return app;
    };
    const kill = async () => {
      process.kill(-app.pid, 'SIGKILL');
      await app.exited;
      await app.detach();
    };
    const quit = async () => {
      await app.call('hide_window');
      assert.deepEqual(await app.quitThroughTray(), { status: 0, signal: null });
      await app.detach();
    };
    const { open } = counter;
    const heading = (text, what = text) => view.until((s) => s.heading === text, what);
    const closeFlow = async () => {
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
    };
    const banner = () => app.page.evaluate(
      () => document.querySelector('section.reader .banner')?.textContent ?? null);
    // Nothing open in the journal any more (recorded, or decided).
    const settled = () => waitFor(async () => {
      const status = await app.call('money_status');
      return status.busy === null && status.awaiting_recording === 0 && status.in_doubt === 0;
    }, { what: 'the journal to settle', timeout: 90000 });
    const addCharge = (c) => service.control('POST', 'charges', c);
    // The payment handed to the terminal: from here the operator's cancel reaches it.
    const onTerminal = () => waitFor(async () => (await app.call('money_status')).busy
      ?.on_terminal === true, { what: 'the payment on the terminal' });
    // The payment's request taken by the terminal (requests cleared before
    // the link): from then on the terminal waits for the customer whatever
    // becomes of the program. The card prompt shows earlier, while the shell
    // is still on its way to the terminal.
    const payTaken = () => waitFor(async () => (await terminal.requests())
      .some((r) => r.kind === 'PAY'), { what: 'the payment request on the terminal' });

    // One case of the matrix: runs `body`, settles, checks what the terminal
    // and billing did since it began and notes the row. Each case starts from
    // a running program on its idle panel and a terminal that answers,
    // whatever the case before it left behind.
    const matrixCase = (name, body) => t.test(name, async () => {
      const row = { name, outcome: 'failed' };
      results.push(row);
      try {
        await terminal.line(true);
        await terminal.scenario('approve');
        if (!app.child.running) await launch();
        // A flow the case before left open is closed: one broken case does
        // not fail every later one.
        await counter.toIdle();
        const since = await ledgerMark(terminal, service);
        row.shown = await body();
        await settled();
        Object.assign(row, await checkLedger(name, { terminal, service }, { since }),
          { outcome: 'ok' });
      } catch (error) {
        await env.screenshot(`money-failed-${results.length}`).catch(() => {});
        throw error;
      }
    });

    await t.test('set-up: signed in, organisation and terminal chosen', async () => {
      await launch();
      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings',
        { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
      await app.call('connect_terminal');
      assert.equal(fs.statSync(journalFile, { throwIfNoEntry: false }), undefined);
    });

    await matrixCase('cancel before the card', async () => {
      await addCharge(charge('mx_cancel_early', 'MXCANCEL1', 1100));
      await terminal.scenario('slow');
      await terminal.delay(20000);
      await open(link('charge', 'mx_cancel_early'));
      await heading(texts.present);
      await onTerminal();
      await view.press('Cancel');
      const shown = await heading(texts.cancelled);
      assert.equal(shown.muted, 'Nothing was charged. You can charge again.');
      assert.equal((await service.charge('mx_cancel_early')).status, 'PENDING');
      assert.equal(fs.statSync(journalFile).mode & 0o777, 0o600);
      await terminal.scenario('approve');
      await view.press('Try again');
      await heading(texts.approved);
      assert.equal((await service.charge('mx_cancel_early')).status, 'PAID');
      return 'cancelled, then paid once on retry';
    });

    await matrixCase('cancel after the card (the terminal completes the sale)', async () => {
      // The final answer's wait stretched, as in production, so the cancel ends it.
      await quit();
      await launch({});
      await addCharge(charge('mx_cancel_late', 'MXCANCEL2', 1200));
      // The host authorises until the test lets it finish: the program's
      // last-sale question after the cancel is taken first, then the sale
      // commits and the question is answered with it.
      await terminal.scenario('complete-anyway');
      await terminal.delay(60000);
      const cardsBefore = await terminal.cards();
      await open(link('charge', 'mx_cancel_late'));
      await heading(texts.present);
      await waitFor(async () => (await terminal.cards()) > cardsBefore,
        { what: 'the card to be in' });
      const lastQuestions = async () => (await terminal.requests())
        .filter((r) => r.kind === 'LAST').length;
      const asked = await lastQuestions();
      await view.press('Cancel');
      await waitFor(async () => (await lastQuestions()) > asked,
        { interval: 20, what: 'the last-sale question after the cancel' });
      await terminal.hurry();
      await heading(texts.approved, 'the sale found after the cancel');
      assert.equal(await banner(), texts.recovered);
      await waitFor(async () => (await service.charge('mx_cancel_late')).status === 'PAID',
        { what: 'the recording' });
      await quit();
      await launch();
      return 'approved (found), recorded';
    });

    await matrixCase('line drop after the card', async () => {
      await addCharge(charge('mx_line_drop', 'MXLINEDRP', 1300));
      await terminal.scenario('line-drop');
      await open(link('charge', 'mx_line_drop'));
      const shown = await heading(texts.inDoubt, 'the payment in doubt');
      assert.match(shown.muted, /didn't confirm whether a sale was made/);
      // Retry while the line is still down: refused, nothing charged.
      await view.press('Try again');
      const refused = await view.until((s) => s.heading === texts.error &&
        /earlier attempt/.test(s.muted ?? ''), 'the refusal of a second charge');
      assert.match(refused.muted, /Nothing was charged again/);
      assert.equal((await terminal.ledger()).sales.filter((s) => s.reference === 'MXLINEDRP')
        .length, 1);
      assert.equal((await app.call('money_status')).in_doubt, 1);
      await terminal.line(true);
      await terminal.scenario('approve');
      await view.press('Try again');
      await heading(texts.approved, 'the sale found once the line is back');
      assert.equal(await banner(), texts.recovered);
      return 'in doubt, retry refused; found once the line was back';
    });

    await matrixCase('answer lost after approval', async () => {
      await addCharge(charge('mx_lost', 'MXLOSTANS', 1400));
      await terminal.scenario('lost-answer');
      await open(link('charge', 'mx_lost'));
      await heading(texts.approved, 'the sale found after the lost answer');
      assert.equal(await banner(), texts.recovered);
      await terminal.scenario('approve');
      return 'approved (found), recorded';
    });

    await matrixCase('a terminal that never answers; a payment cancelled before it starts',
      async () => {
        await addCharge(charge('mx_deaf', 'MXDEAFTRM', 1450));
        await terminal.line(false);
        // The greeting is not stretched: the attempt ends with the SDK's own
        // wait of a few seconds, not the 180-s customer wait.
        const connecting = app.call('connect_terminal').then(() => 'connected', (e) => e.message);
        await open(link('charge', 'mx_deaf'));
        await heading(texts.present);
        // This payment waits for the terminal behind the connection attempt.
        assert.deepEqual((await app.call('money_status')).busy,
          { charge_id: 'mx_deaf', action: 'charge', on_terminal: false, terminal_answered: true });
        await view.press('Cancel');
        assert.match(await connecting, /^Card terminal not ready/);
        const shown = await heading(texts.failed, 'the payment cancelled before it started');
        assert.equal(shown.muted, 'Cancelled before it reached the card terminal. ' +
          'No sale was approved — you can try again.');
        await terminal.line(true);
        await terminal.scenario('approve');
        assert.equal((await terminal.ledger()).sales.filter((s) => s.reference === 'MXDEAFTRM')
          .length, 0);
        await view.press('Try again');
        await heading(texts.approved);
        return 'connection ended; cancelled payment never started; paid once on retry';
      });

    await matrixCase('a terminal that does not take the request: named, the payment waits until cancelled',
      async () => {
        await addCharge(charge('mx_silent', 'MXSILENT1', 1475));
        // The request's acknowledgement waited for as long as a customer is
        // (the stretched range), as a slower terminal's SDK does.
        await quit();
        await launch({ ...quick, TARVO_SIM_ACK_WAIT_MS: '2000' });
        await view.until((s) => s.idle, 'the idle panel');
        await app.call('connect_terminal');
        await terminal.scenario('deaf-to-payment');  // takes the request, answers nothing
        await terminal.clearRequests();
        await open(link('charge', 'mx_silent'));
        await heading(texts.present);
        await onTerminal();
        // Longer than a card prompt takes to show: named as not answering.
        await view.until((s) => s.heading === texts.silent, 'the terminal named as not answering',
          { timeout: 60000 });
        assert.equal(await banner(), texts.silentText);
        const status = await app.call('money_status');
        assert.deepEqual(status.busy,
          { charge_id: 'mx_silent', action: 'charge', on_terminal: true, terminal_answered: false },
          'the payment still waits for the terminal');
        assert.equal(await app.page.evaluate(() => document.activeElement.textContent.trim()),
          'Cancel');
        assert.ok((await terminal.requests()).some((r) => r.kind === 'PAY'), 'the request was sent');
        await view.press('Cancel');
        const shown = await view.until((s) => [texts.cancelled, texts.failed, texts.inDoubt]
          .includes(s.heading), 'the payment ended by the cancel');
        await terminal.scenario('approve');
        assert.equal((await service.charge('mx_silent')).status, 'PENDING');
        assert.equal((await terminal.ledger()).sales.filter((x) => x.reference === 'MXSILENT1').length, 0);
        // The next start with the usual waits.
        await quit();
        await launch();
        return `named as not answering; cancelled: ${shown.heading}`;
      });

    await matrixCase('kill -9 while the terminal waits (the customer pays meanwhile)', async () => {
      await addCharge(charge('mx_kill_wait', 'MXKILLWT1', 1500));
      await terminal.scenario('slow');
      await terminal.delay(2500);
      await terminal.clearRequests();
      await open(link('charge', 'mx_kill_wait'));
      await heading(texts.present);
      await payTaken();
      await kill();
      // The customer finishes on the terminal while the program is gone.
      await waitFor(async () => (await terminal.ledger()).sales
        .some((s) => s.reference === 'MXKILLWT1'), { what: 'the sale on the terminal' });
      await terminal.scenario('approve');
      await launch();
      await waitFor(async () => (await service.charge('mx_kill_wait')).status === 'PAID',
        { what: 'the sale recorded after the restart', timeout: 60000 });
      // The link opened again records nothing twice and charges nothing.
      await open(link('charge', 'mx_kill_wait'));
      await heading('This charge is already paid.');
      await closeFlow();
      return 'recorded at restart';
    });

    await matrixCase('kill -9 after approval, before recording', async () => {
      await addCharge(charge('mx_kill_rec', 'MXKILLREC', 1600));
      await service.fault({ path_prefix: '/charges/mx_kill_rec/complete', kind: '500-html',
        count: 1 });
      await open(link('charge', 'mx_kill_rec'));
      await view.until((s) => s.heading === texts.approved && /Billing didn't confirm/
        .test(s.muted ?? ''), 'the approved sale billing refused');
      assert.equal((await service.charge('mx_kill_rec')).status, 'PENDING');
      await kill();
      await launch();
      await waitFor(async () => (await service.charge('mx_kill_rec')).status === 'PAID',
        { what: 'the sale recorded after the restart', timeout: 60000 });
      return 'recorded at restart';
    });

    await matrixCase('quit from the tray during a payment', async () => {
      await addCharge(charge('mx_quit', 'MXQUITPAY', 1700));
      await terminal.scenario('slow');
      await terminal.delay(2500);
      await terminal.clearRequests();
      await open(link('charge', 'mx_quit'));
      await heading(texts.present);
      await payTaken();
      await app.openTrayMenu();
      await app.chooseTrayItem(5);  // quit
      await app.exited;
      await app.detach();
      await waitFor(async () => (await terminal.ledger()).sales
        .some((s) => s.reference === 'MXQUITPAY'), { what: 'the sale on the terminal' });
      await terminal.scenario('approve');
      await launch();
      await waitFor(async () => (await service.charge('mx_quit')).status === 'PAID',
        { what: 'the sale recorded after the restart', timeout: 60000 });
      return 'recorded at restart';
    });

    await matrixCase('billing failing on complete for a while, then back', async () => {
      await addCharge(charge('mx_billing', 'MXBILLDWN', 1800));
      await service.fault({ path_prefix: '/charges/mx_billing/complete', kind: '500-html',
        count: 3 });
      await open(link('charge', 'mx_billing'));
      await view.until((s) => s.heading === texts.approved && /Billing didn't confirm/
        .test(s.muted ?? ''), 'the approved sale billing refused');
      await closeFlow();
      const status = await app.call('money_status');
      assert.equal(status.awaiting_recording, 1);
      await waitFor(() => app.page.evaluate(() => document.querySelector('.money-open .banner')
        ?.textContent === '1 sale awaiting recording in Billing.'), { what: 'the idle notice' });
      // The operator's retry, until billing is back.
      await waitFor(async () => {
        await view.press('Record now').catch(() => {});
        return (await service.charge('mx_billing')).status === 'PAID';
      }, { what: 'the recording once billing is back', interval: 500 });
      await waitFor(() => app.page.evaluate(() => !document.querySelector('.money-open')),
        { what: 'the notice to go' });
      return 'recorded when billing came back';
    });

    await matrixCase('the same link twice mid-payment', async () => {
      await addCharge(charge('mx_twice', 'MXTWICE01', 1900));
      await terminal.scenario('slow');
      await terminal.delay(2500);
      await open(link('charge', 'mx_twice'));
      await heading(texts.present);
      await app.clearEvents();
      const handled = await app.armAfterEvent('charge-link');
      await open(link('charge', 'mx_twice'));
      await app.waitForEvent('charge-link');
      // Once the page has taken the link again and dealt with it, the flow on
      // screen stays with the payment on the terminal.
      await handled();
      assert.equal(await app.call('take_charge_link'), null, 'the page took the link');
      assert.equal((await view.snapshot()).heading, texts.present);
      await heading(texts.approved);
      await terminal.scenario('approve');
      return 'one payment, recorded once';
    });

    await matrixCase('another link mid-payment', async () => {
      await addCharge(charge('mx_first', 'MXFIRST01', 2000));
      await addCharge(charge('mx_second', 'MXSECOND1', 2100));
      await terminal.scenario('slow');
      await terminal.delay(2500);
      await open(link('charge', 'mx_first'));
      await heading(texts.present);
      await open(link('charge', 'mx_second'));
      // The notice names the charge once it is read: its description and amount.
      const notice = () => app.page.evaluate(() => document.querySelector('.link-waiting')
        ?.textContent.trim() ?? null);
      let shownNotice;
      await waitFor(async () => (shownNotice = await notice())
        === texts.waiting('Matrix mx_second, R$21.00'),
      { what: () => `the waiting notice (shown: ${shownNotice})` });
      assert.equal((await view.snapshot()).heading, texts.present);
      await heading(texts.approved, 'the first payment');
      await terminal.scenario('approve');
      await waitFor(async () => (await service.charge('mx_second')).status === 'PAID',
        { what: 'the second charge, opened after the first' });
      assert.equal((await service.charge('mx_first')).status, 'PAID');
      return 'second waited for the first; both recorded once';
    });

    await matrixCase('refund with a lost answer', async () => {
      await addCharge(charge('mx_refund', 'MXREFUND1', 2200));
      await open(link('charge', 'mx_refund'));
      await heading(texts.approved);
      await waitFor(async () => (await service.charge('mx_refund')).status === 'PAID',
        { what: 'the sale to refund' });
      await view.until((s) => s.idle, 'the idle panel');
      await terminal.scenario('refund-lost-answer');
      await open(link('refund', 'mx_refund'));
      await view.until((s) => s.heading === 'Refund this sale?', 'the refund question');
      await view.press('Refund on the card terminal');
      await heading(texts.refunded, 'the refund found after the lost answer');
      await waitFor(async () => (await service.charge('mx_refund')).status === 'REFUNDED',
        { what: 'the refund recorded' });
      assert.equal((await terminal.ledger()).refunds.length, 1);
      await terminal.scenario('approve');
      return 'refund found, recorded';
    });

    await t.test('the journal keeps no secret and closes what it recorded', async () => {
      // The database and its log, byte for byte: a secret would show as text.
      const bytes = Buffer.concat([journalFile, `${journalFile}-wal`]
        .filter((f) => fs.existsSync(f)).map((f) => fs.readFileSync(f)));
      for (const secret of ['access_token', 'refresh_token', 'e2e-client-secret', 'Bearer']) {
        assert.ok(!bytes.includes(secret), secret);
      }
      await settled();
    });
  } finally {
    fs.mkdirSync(artifactsDir, { recursive: true });
    const table = ['| case | outcome | shown | sales so far | refunds so far |', '|---|---|---|---|---|',
      ...results.map((r) => `| ${r.name} | ${r.outcome} | ${r.shown ?? ''} | ${r.sales ?? ''} | ` +
        `${r.refunds ?? ''} |`)].join('\n');
    fs.writeFileSync(path.join(artifactsDir, 'money-matrix.txt'), `${table}\n`);
    console.log(table);
    await env.close();
    for (const s of started.reverse()) await s.stop();
  }
});
