// The work the journal holds, on the idle panel and on "Today at this
// counter": open items with charge, amount, time and why; "Record now" only
// when something awaits recording, with what it did; the day's entries with
// an entry in doubt settled by the operator both ways; the journal that could
// not be read, on the idle panel and the charge screen, until acknowledged.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, IDLE_MONEY, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import { CHARGE, linkTo } from './support/charges.mjs';
import {
  calls, clickText, emit, release, setAnswer, shot, texts, useBrowser, waitCalls, waitHeld, waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
// Local times, so the rows read the same in any time zone.
const at = (h, m) => new Date(new Date().setHours(h, m, 0, 0)).getTime();
const OPEN = [
  { id: 'e2', charge_id: 'ch_doubt', action: 'charge', status: 'in_doubt', amount: 4590,
    note: '', started_at: at(9, 5), method: 'credit', installments: 3 },
  { id: 'e1', charge_id: 'ch_wait', action: 'charge', status: 'awaiting_recording', amount: 1250,
    note: 'Erro 502', started_at: at(8, 40), method: 'debit', installments: 1 },
];
const PROBLEM = { text: 'The sale journal could not be read; earlier sales may be unrecorded.',
  kind: 'old_journal', acknowledge: true, set_aside_open: [], set_aside_unread: 0 };
const entry = (over) => ({ id: 'x', started_at: at(10, 0), charge_id: 'ch_x', action: 'charge',
  amount: 1000, method: 'credit', installments: 1, state: 'recorded', transaction_code: 'TC1',
  note: '', resolved_by: '', resolved_at: 0, ...over });
const DAY = { entries: [
  entry({ id: 'd1', charge_id: 'ch_doubt', amount: 4590, installments: 3, state: 'in_doubt',
    transaction_code: '', started_at: at(9, 5), note: 'No answer from the card terminal.' }),
  entry({ id: 'r1', charge_id: 'ch_paid', amount: 2000, state: 'recorded', transaction_code: 'ABC123',
    started_at: at(11, 30) }),
  entry({ id: 'f1', charge_id: 'ch_paid', action: 'refund', amount: 2000, state: 'refunded',
    transaction_code: 'ABC123', started_at: at(11, 45) }),
], journal_problem: null };

const LANG = {
  en: { languages: ENGLISH, today: 'Today at this counter…', title: 'Today at this counter',
    record: 'Record now', charged: 'The customer was charged', notCharged: 'The customer was not charged',
    confirm: 'Confirm',
    items: ['09:05ch_doubtR$45.90Not confirmed by the card terminal',
      "08:40ch_waitR$12.50Awaiting Billing: Billing isn't answering. Code: HTTP 502"],
    rows: [
      ['09:05', 'ch_doubt', 'R$45.90', 'Credit · 3 installments', 'In doubt', '—'],
      ['11:30', 'ch_paid', 'R$20.00', 'Credit · Single payment', 'Recorded', 'ABC123'],
      ['11:45', 'Refund ch_paid', 'R$20.00', 'Credit · Single payment', 'Refunded', 'ABC123'],
    ] },
  pt: { languages: PORTUGUESE, today: 'Hoje neste caixa…', title: 'Hoje neste caixa',
    record: 'Registrar agora', charged: 'O cliente foi cobrado', notCharged: 'O cliente não foi cobrado',
    confirm: 'Confirmar',
    items: ['09:05ch_doubtR$\u00a045,90Sem confirmação da maquininha',
      '08:40ch_waitR$\u00a012,50Aguardando o Tarvo Billing: O Tarvo Billing não está respondendo. Código: HTTP 502'],
    rows: [
      ['09:05', 'ch_doubt', 'R$\u00a045,90', 'Crédito · 3 parcelas', 'A conferir', '—'],
      ['11:30', 'ch_paid', 'R$\u00a020,00', 'Crédito · À vista', 'Registrada', 'ABC123'],
      ['11:45', 'Estorno ch_paid', 'R$\u00a020,00', 'Crédito · À vista', 'Estornada', 'ABC123'],
    ] },
};

for (const [lang, l] of Object.entries(LANG)) {
  test(`${lang}: the idle panel lists the open items; Record now only with something to record`, async () => {
    const open = { ...IDLE_MONEY, awaiting_recording: 1, in_doubt: 1, open: OPEN };
    const page = await ctx.open(signedIn({
      money_status: { value: open },
      retry_recording: [{ value: { ...open, awaiting_recording: 0, open: [OPEN[0]] } }],
    }), { languages: l.languages, width: 900, height: 620 });
    await page.waitForSelector('.open-items li');
    assert.deepEqual(await texts(page, '.open-items li'), l.items);
    assert.equal(await page.$eval('.idle-notices', (e) => e.getAttribute('aria-live')), 'polite');
    await shot(page, `${lang}-idle-open-items`);
    await clickText(page, '.money-open button', l.record);
    await waitText(page, '.money-result', lang === 'en' ? '1 sale recorded. Nothing is left to record.'
      : '1 venda registrada. Não falta registrar nada.');
    // Only a doubt is left: nothing to record, so no Record now.
    assert.deepEqual(await texts(page, '.money-open button'), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test(`${lang}: today's entries, doubts on top, settled both ways`, async () => {
    for (const charged of [true, false]) {
      const settled = { ...DAY.entries[0], state: charged ? 'awaiting_recording' : 'no_sale',
        transaction_code: charged ? 'NSU-778_1' : '', resolved_by: 'Ana Souza', resolved_at: at(12, 0) };
      const page = await ctx.open(signedIn({
        // Read at the start, again after the refusal (still in doubt), then
        // after the answer.
        journal_today: [{ value: DAY }, { value: DAY },
          { value: { ...DAY, entries: [settled, ...DAY.entries.slice(1)] } }],
        resolve_doubt: [{ error: 'An operation is running on the card terminal; try again when it ends.' },
          { value: settled }],
      }), { languages: l.languages, width: 1366, height: 768 });
      await clickText(page, '.idle-tools button', l.today);
      await waitText(page, '.today h1', l.title);
      await page.waitForSelector('.entries tbody tr');
      const rows = await page.$$eval('.entries tbody tr', (list) => list.map((tr) =>
        [...tr.children].slice(0, 6).map((td) => td.textContent.trim())));
      assert.deepEqual(rows, l.rows);
      if (charged) await shot(page, `${lang}-today`);
      await clickText(page, '.row-actions button', charged ? l.charged : l.notCharged);
      await page.waitForSelector('.dialog form');
      const confirm = () => page.$eval('.dialog button[type=submit]', (b) => b.disabled);
      if (charged) {
        // The code from the receipt: letters, digits, "-" and "_", at most 32.
        assert.equal(await confirm(), true, 'no code yet');
        await page.type('.dialog input', 'NSU 778');
        assert.equal(await confirm(), true, 'a space is refused');
        await page.$eval('.dialog input', (i) => { i.value = ''; });
        await page.type('.dialog input', 'NSU-778_1');
        assert.equal(await confirm(), false);
        await shot(page, `${lang}-today-charged-dialog`);
      }
      // A refusal keeps the dialog open with the shell's text.
      await page.click('.dialog button[type=submit]');
      await waitText(page, '.dialog .banner.error',
        'An operation is running on the card terminal; try again when it ends.');
      await page.click('.dialog button[type=submit]');
      await page.waitForFunction(() => !document.querySelector('.dialog'));
      assert.deepEqual((await calls(page, 'resolve_doubt')).at(-1),
        { entryId: 'd1', charged, transactionCode: charged ? 'NSU-778_1' : '' });
      await waitCalls(page, 'journal_today', 3);
      await page.waitForFunction(() => !document.querySelector('.row-actions'));
      const first = await page.$eval('.entries tbody tr', (tr) => tr.textContent);
      assert.match(first, lang === 'en' ? /Settled by Ana Souza at 12:00\./ : /Resolvida por Ana Souza às 12:00\./);
      // Focus is on the screen again, not lost on the page's body.
      assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY');
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  });
}

test('the tray opens the day; Back returns to idle; an empty day says so', async () => {
  const page = await ctx.open(signedIn());
  await page.waitForSelector('.reader.idle');
  await emit(page, 'tray-today');
  await waitText(page, '.today h1', 'Today at this counter');
  await waitText(page, '.today .muted', 'No payments or refunds today.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Back');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.reader.idle');
  await page.close();
});

test('an unreadable journal is shown on idle and on the charge screen until acknowledged', async () => {
  const stopped = { ...IDLE_MONEY, journal_problem: PROBLEM };
  const page = await ctx.open(signedIn({
    money_status: { value: stopped },
    acknowledge_journal_problem: { hold: true },
  }), { width: 900, height: 620 });
  await page.waitForSelector('.reader.idle .journal-problem');
  // No file path for the operator (support finds it in the log); the heading
  // says the money is stopped, and the acknowledgement has the keyboard.
  assert.deepEqual(await texts(page, '.journal-problem p'), [
    PROBLEM.text, 'Payments and refunds stay stopped until you acknowledge this.',
  ]);
  await waitText(page, '.reader.idle h1', 'Payments and refunds are stopped');
  await page.waitForFunction(() => document.activeElement.textContent.trim() === 'Acknowledge and resume');
  await shot(page, 'en-idle-journal-problem');
  await clickText(page, '.journal-problem button', 'Acknowledge and resume');
  await waitHeld(page, 'acknowledge_journal_problem');
  await release(page, 'acknowledge_journal_problem', { value: IDLE_MONEY });
  await page.waitForFunction(() => !document.querySelector('.journal-problem'));
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  await page.close();

  const flow = await ctx.open(linkTo(CHARGE, 'charge', {
    money_status: { value: stopped },
    terminal_pay: { error: 'Payments are stopped until the sale journal problem is acknowledged.' },
  }), { languages: PORTUGUESE, width: 900, height: 620 });
  await flow.waitForSelector('.split .reader .journal-problem');
  await waitText(flow, '.journal-problem button', 'Ciente — retomar');
  // The action that can work has the keyboard, not "Tentar de novo".
  await flow.waitForFunction(() => document.activeElement.textContent.trim() === 'Ciente — retomar');
  // In the panel's own flow: nothing of the panel is covered.
  const seen = await flow.evaluate(() => {
    const panel = document.querySelector('.split .reader');
    const notice = panel.querySelector('.journal-problem').getBoundingClientRect();
    const overlaps = [...panel.querySelectorAll('h1, .muted, .actions button')].some((e) => {
      const r = e.getBoundingClientRect();
      return r.top < notice.bottom && r.bottom > notice.top && r.left < notice.right && r.right > notice.left;
    });
    return { overlaps };
  });
  assert.deepEqual(seen, { overlaps: false });
  await shot(flow, 'pt-charge-journal-problem');
  // Acknowledged: the notice goes and the keyboard moves to Try again.
  await setAnswer(flow, 'acknowledge_journal_problem', { value: IDLE_MONEY });
  await flow.keyboard.press('Enter');
  await flow.waitForFunction(() => !document.querySelector('.journal-problem'));
  await flow.waitForFunction(() => document.activeElement.textContent.trim() === 'Tentar de novo');
  await flow.close();
});
