// The day report on "Today at this counter", in Chromium with a scripted
// shell: the shell's totals laid out (by method, refunds, net, what is still
// open) in both languages, rows named for a person with the id and the
// terminal's reference beside them, a day back and forward, the report saved
// (the HTML handed to the shell escapes what came from outside) and printed;
// a refund in doubt answered with refund words; the dialog of an entry the
// terminal settled first; the journal's problem with its set-aside entries.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import {
  calls, clickText, release, shot, texts, useBrowser, waitCalls, waitHeld, waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
const pad = (n) => String(n).padStart(2, '0');
const dayOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const TODAY = dayOf(new Date());
const YESTERDAY = dayOf(new Date(new Date().setDate(new Date().getDate() - 1)));
const BEFORE = dayOf(new Date(new Date().setDate(new Date().getDate() - 2)));
const at = (h, m) => new Date(new Date().setHours(h, m, 0, 0)).getTime();
const row = (over) => ({ id: 'x', started_at: at(10, 0), charge_id: 'ch_x', kind: 'sale', action: 'charge',
  label: '', terminal_reference: '', amount: 1000, method: 'credit', installments: 1, state: 'recorded',
  transaction_code: 'TC1', note: '', resolved_by: '', resolved_at: 0, ...over });
const sum = (count, amount) => ({ count, amount });
const TOTALS = {
  sales: sum(3, 9500), refunds: sum(1, 2000), net: 7500,
  methods: [
    { key: 'debit', sales: sum(1, 1500), refunds: sum(0, 0), net: 1500 },
    { key: 'credit', sales: sum(1, 2000), refunds: sum(1, 2000), net: 0 },
    { key: 'credit_installments', sales: sum(1, 6000), refunds: sum(0, 0), net: 6000 },
  ],
  awaiting_recording: sum(1, 1500), in_doubt: sum(1, 4590),
};
const HOSTILE = 'Bolo <img src=x onerror="window.__hit=1"> & "café"';
const DAY = {
  day: TODAY, earliest_day: BEFORE, journal_problem: null, totals: TOTALS,
  entries: [
    row({ id: 'd1', charge_id: 'ch_doubt_8f2a', label: 'Mesa 4 — almoço', terminal_reference: 'CAFÉ-01',
      amount: 4590, installments: 3, state: 'in_doubt', transaction_code: '', started_at: at(9, 5) }),
    row({ id: 'r1', charge_id: 'ch_paid', label: HOSTILE, amount: 2000, started_at: at(11, 30) }),
    row({ id: 'f1', charge_id: 'ch_paid', kind: 'refund', action: 'refund', amount: 2000, state: 'refunded',
      started_at: at(11, 45), label: '' }),
  ],
};
const EARLIER = { day: YESTERDAY, earliest_day: BEFORE, journal_problem: null,
  totals: { ...TOTALS, sales: sum(1, 700), refunds: sum(0, 0), net: 700,
    methods: [{ key: 'voucher', sales: sum(1, 700), refunds: sum(0, 0), net: 700 }],
    awaiting_recording: sum(0, 0), in_doubt: sum(0, 0) },
  entries: [row({ id: 'y1', charge_id: 'ch_y', label: 'Vale-refeição', method: 'voucher', amount: 700 })] };
const OLDEST = { ...EARLIER, day: BEFORE, entries: [], totals: { sales: sum(0, 0), refunds: sum(0, 0), net: 0,
  methods: [], awaiting_recording: sum(0, 0), in_doubt: sum(0, 0) } };

const LANG = {
  en: { languages: ENGLISH, today: 'Today at this counter…',
    figures: ['Approved salesR$95.00 3 operations', 'RefundsR$20.00 1 operation', 'NetR$75.00'],
    methods: [['Credit, single payment', 'R$20.00 (1)', 'R$20.00 (1)', 'R$0.00'],
      ['Credit in installments', 'R$60.00 (1)', 'R$0.00 (0)', 'R$60.00'],
      ['Debit', 'R$15.00 (1)', 'R$0.00 (0)', 'R$15.00']],
    pending: 'Still open: 1 awaiting recording in Billing (R$15.00) · 1 not confirmed by the card terminal (R$45.90)',
    first: 'Mesa 4 — almoço ch_doubt_8f2aTerminal ref. CAFÉ-01',
    save: "Save the day's report", print: 'Print…', previous: '← Previous day', next: 'Next day →',
    saved: 'Saved in /home/ana/Documents:', earlierTitle: /^This counter on /, today2: 'Back to today' },
  pt: { languages: PORTUGUESE, today: 'Hoje neste caixa…',
    figures: ['Vendas aprovadasR$\u00a095,00 3 operações', 'EstornosR$\u00a020,00 1 operação',
      'Saldo do diaR$\u00a075,00'],
    methods: [['Crédito à vista', 'R$\u00a020,00 (1)', 'R$\u00a020,00 (1)', 'R$\u00a00,00'],
      ['Crédito parcelado', 'R$\u00a060,00 (1)', 'R$\u00a00,00 (0)', 'R$\u00a060,00'],
      ['Débito', 'R$\u00a015,00 (1)', 'R$\u00a00,00 (0)', 'R$\u00a015,00']],
    pending: 'Ainda em aberto: 1 aguardando registro no Tarvo Billing (R$\u00a015,00) · 1 sem confirmação da maquininha (R$\u00a045,90)',
    first: 'Mesa 4 — almoço ch_doubt_8f2aRef. na maquininha CAFÉ-01',
    save: 'Salvar o relatório do dia', print: 'Imprimir…', previous: '← Dia anterior', next: 'Dia seguinte →',
    saved: 'Salvo em /home/ana/Documents:', earlierTitle: /^Este caixa em /, today2: 'Voltar para hoje' },
};

async function openDay(l, scenario, size = { width: 1366, height: 768 }) {
  const page = await ctx.open(signedIn(scenario), { languages: l.languages, ...size });
  await clickText(page, '.idle-tools button', l.today);
  await page.waitForSelector('.day-totals');
  return page;
}

const ariaDisabled = (page, text) => page.evaluate((want) => [...document.querySelectorAll('.day-tools button')]
  .find((b) => b.textContent.trim() === want).getAttribute('aria-disabled'), text);

for (const [lang, l] of Object.entries(LANG)) {
  test(`${lang}: the day's totals, rows named for a person, other days, saved and printed`, async () => {
    const FILES = ['csv', 'totals.csv', 'a4.pdf', '80mm.pdf']
      .map((f) => `/home/ana/Documents/tarvo-pos-day-${TODAY}${f === 'csv' ? '.csv' : `-${f}`}`);
    const page = await openDay(l, {
      journal_today: [{ value: DAY }, { value: EARLIER }, { value: OLDEST }, { value: EARLIER }, { value: DAY }],
      save_day_report: { hold: true },
      print_day_report: { value: { printed: true } },
    });
    assert.equal(await page.$$eval('h1', (h) => h.length), 1);
    assert.deepEqual(await texts(page, '.figures .figure'), l.figures);
    const methods = await page.$$eval('.by-method tbody tr', (list) => list.map((tr) =>
      [...tr.children].map((c) => c.textContent.trim())));
    assert.deepEqual(methods, l.methods);
    assert.equal((await texts(page, '.day-totals .pending'))[0], l.pending);
    const names = await texts(page, '.entries tbody .charge-cell');
    assert.equal(names[0], l.first);
    assert.match(names[1], /^Bolo <img src=x onerror="window.__hit=1"> & "café" ch_paid$/);
    assert.match(names[2], /ch_paid$/);  // no label: the id alone
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    await shot(page, `${lang}-day-report`);

    // Saved: the shell gets the day, the language and the report's HTML,
    // every outside value escaped; the screen says where.
    await page.focus('.day-tools .save-report');
    await page.keyboard.press('Enter');
    await waitHeld(page, 'save_day_report');
    const [asked] = await calls(page, 'save_day_report');
    assert.equal(asked.day, TODAY);
    assert.equal(asked.language, lang);
    assert.match(asked.html, /^<!doctype html>/);
    assert.ok(asked.html.includes('Bolo &lt;img src=x onerror=&quot;window.__hit=1&quot;&gt; &amp; &quot;café&quot;'));
    assert.ok(!asked.html.includes('<img'));
    assert.ok(!/<script/i.test(asked.html));
    for (const figure of l.figures) assert.ok(asked.html.includes(figure.match(/R\$\s?[\d.,]+/)[0]), figure);
    // Still saving: the control keeps the focus and ignores a second press.
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('save-report')), true);
    await page.keyboard.press('Enter');
    await release(page, 'save_day_report', { value: { folder: '/home/ana/Documents', files: FILES } });
    await page.waitForSelector('.day-notices .saved .files');
    assert.equal((await texts(page, '.day-notices .saved'))[0].startsWith(l.saved), true);
    assert.deepEqual(await texts(page, '.day-notices .files li'), FILES.map((f) => f.split('/').pop()));
    assert.equal((await calls(page, 'save_day_report')).length, 1);

    await clickText(page, '.day-tools button', l.print);
    await waitCalls(page, 'print_day_report');
    assert.match((await calls(page, 'print_day_report'))[0].html, /^<!doctype html>/);
    await page.waitForSelector('.day-notices .saved');

    // Today is the last day: no next day.
    assert.equal(await ariaDisabled(page, l.next), 'true');
    await clickText(page, '.day-tools button', l.previous);
    await page.waitForFunction((re) => new RegExp(re).test(document.querySelector('h1').textContent),
      {}, l.earlierTitle.source);
    assert.deepEqual((await calls(page, 'journal_today')).slice(0, 2), [{}, { day: YESTERDAY }]);
    assert.deepEqual(await texts(page, '.entries tbody .charge-cell .name'), ['Vale-refeição']);
    assert.equal(await page.$$eval('.entries .row-actions', (l2) => l2.length), 0);
    // The oldest kept day: no day back; the focus stays on its control.
    await clickText(page, '.day-tools button', l.previous);
    await waitCalls(page, 'journal_today', 3);
    assert.deepEqual((await calls(page, 'journal_today'))[2], { day: BEFORE });
    await page.waitForFunction((want) => [...document.querySelectorAll('.day-tools button')]
      .find((b) => b.textContent.trim() === want).getAttribute('aria-disabled') === 'true', {}, l.previous);
    await clickText(page, '.day-tools button', l.previous);
    assert.equal((await calls(page, 'journal_today')).length, 3, 'no day before the kept history');
    await clickText(page, '.day-tools button', l.next);
    await waitCalls(page, 'journal_today', 4);
    assert.deepEqual((await calls(page, 'journal_today'))[3], { day: YESTERDAY });
    await clickText(page, '.day-tools button', l.today2);
    await waitCalls(page, 'journal_today', 5);
    assert.deepEqual((await calls(page, 'journal_today'))[4], {}, JSON.stringify(await calls(page, 'journal_today')));
    await page.waitForSelector('.entries .row-actions');
    assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY');
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

const REFUND_DOUBT = row({ id: 'rd', charge_id: 'ch_ref', kind: 'refund', action: 'refund', label: 'Pedido 77',
  terminal_reference: 'PED77', amount: 3300, state: 'in_doubt', transaction_code: '' });

test('a refund in doubt: refund words on the row and in both dialogs, its code optional', async () => {
  for (const [lang, made, notMade, codeLabel] of [
    ['en', 'The refund was made', 'The refund was not made', 'Transaction code of the refund (optional)'],
    ['pt', 'O estorno foi feito', 'O estorno não foi feito', 'Código da transação do estorno (opcional)']]) {
    const l = LANG[lang];
    const day = { ...DAY, entries: [REFUND_DOUBT] };
    const page = await openDay(l, {
      journal_today: { value: day },
      resolve_doubt: { value: { ...REFUND_DOUBT, state: 'awaiting_recording' } },
    });
    assert.deepEqual(await texts(page, '.row-actions button'), [made, notMade]);
    for (const [answer, yes] of [[made, true], [notMade, false]]) {
      await clickText(page, '.row-actions button', answer);
      await page.waitForSelector('.dialog form');
      assert.equal(await page.$eval('.dialog h3', (h) => h.textContent.trim()), answer);
      const dialog = await page.$eval('.dialog', (d) => d.textContent);
      assert.ok(dialog.includes('Pedido 77') && dialog.includes('PED77'), dialog);
      assert.ok(!/charged|cobrado/.test(dialog), dialog);
      if (yes) {
        assert.equal(await page.$eval('.dialog label span', (s) => s.textContent.trim()), codeLabel);
        // Empty is fine; a space is not a code.
        assert.equal(await page.$eval('.dialog button[type=submit]', (b) => b.disabled), false);
        await page.type('.dialog input', 'R 1');
        assert.equal(await page.$eval('.dialog button[type=submit]', (b) => b.disabled), true);
        await page.$eval('.dialog input', (i) => { i.value = ''; i.dispatchEvent(new Event('input', { bubbles: true })); });
        if (lang === 'en') await shot(page, 'en-day-refund-made-dialog');
      }
      await page.click('.dialog button[type=submit]');
      await page.waitForFunction(() => !document.querySelector('.dialog'));
      assert.deepEqual((await calls(page, 'resolve_doubt')).at(-1), { entryId: 'rd', charged: yes, transactionCode: '' });
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('the terminal settled the entry first: the dialog closes, the list is read again, a notice says so', async () => {
  const decided = { ...DAY.entries[0], state: 'no_sale', note: '' };
  const page = await openDay(LANG.en, {
    journal_today: [{ value: DAY }, { value: { ...DAY, entries: [decided, ...DAY.entries.slice(1)] } }],
    resolve_doubt: { error: 'This operation is no longer in doubt.' },
  });
  await clickText(page, '.row-actions button', 'The customer was not charged');
  await page.waitForSelector('.dialog form');
  assert.ok((await page.$eval('.dialog', (d) => d.textContent)).includes('CAFÉ-01'));
  await page.click('.dialog button[type=submit]');
  await page.waitForFunction(() => !document.querySelector('.dialog'));
  await waitText(page, '.day-notices .decided',
    'The card terminal settled Mesa 4 — almoço first: No sale.');
  assert.equal(await page.$$eval('.entries .row-actions', (list) => list.length), 0);
  assert.equal(await page.evaluate(() => document.activeElement.tagName === 'BODY'), false);
  await shot(page, 'en-day-decided-first');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the journal's problem: set-aside open entries, the unread count, acknowledge only where offered", async () => {
  const aside = row({ id: 'old1', charge_id: 'ch_old', label: 'Pedido antigo', amount: 1234, state: 'in_doubt' });
  for (const [problem, acknowledge] of [
    [{ text: 'The old journal could not be read whole.', kind: 'old_journal', acknowledge: true,
      set_aside_open: [aside], set_aside_unread: 2 }, true],
    [{ text: 'The sale journal is busy; the app tries again by itself.', kind: 'passing', acknowledge: false,
      set_aside_open: [], set_aside_unread: 0 }, false]]) {
    const page = await openDay(LANG.en, {
      journal_today: { value: { ...DAY, journal_problem: problem } },
      acknowledge_journal_problem: { value: { busy: null, awaiting_recording: 0, in_doubt: 0, open: [], journal_problem: null } },
    });
    await page.waitForSelector('.today .journal-problem');
    const shown = await page.$eval('.today .journal-problem', (e) => e.textContent);
    assert.ok(shown.includes(problem.text));
    if (acknowledge) {
      assert.ok(shown.includes('Pedido antigo') && shown.includes('R$12.34'), shown);
      assert.ok(shown.includes("2 operations of that journal couldn't be read."), shown);
      await shot(page, 'en-day-journal-problem');
    }
    assert.deepEqual(await texts(page, '.today .journal-problem button'), acknowledge ? ['Acknowledge and resume'] : []);
    await page.close();
  }
});

test('the report HTML is a document of its own that escapes and lays out both widths', async () => {
  const page = await openDay(LANG.pt, { journal_today: { value: DAY }, save_day_report: { hold: true } });
  await clickText(page, '.day-tools button', LANG.pt.save);
  await waitHeld(page, 'save_day_report');
  const [{ html }] = await calls(page, 'save_day_report');
  // Rendered with scripts off, at A4's and at the roll's printable width
  // (80 mm less 3 mm each side, at 96 px an inch).
  for (const width of [794, 280]) {
    const doc = await ctx.browser.newPage();
    await doc.setJavaScriptEnabled(false);
    await doc.setViewport({ width, height: 1000 });
    await doc.setContent(html);
    const seen = await doc.evaluate(() => ({
      h1: [...document.querySelectorAll('h1')].map((h) => h.textContent),
      wide: [...document.querySelectorAll('.wide')].some((e) => e.getClientRects().length > 0),
      overflow: document.documentElement.scrollWidth > document.documentElement.clientWidth
        ? [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > document.documentElement.clientWidth).map((e) => e.outerHTML.slice(0, 80)).slice(-3)
        : false,
      text: document.body.textContent,
    }));
    assert.deepEqual(seen.h1, ['Fechamento de caixa']);
    assert.equal(seen.wide, width > 400);
    assert.equal(seen.overflow, false, `width ${width}`);
    assert.ok(seen.text.includes('Saldo do dia') && seen.text.includes('R$\u00a075,00'));
    assert.ok(seen.text.includes('Ref. na maquininha CAFÉ-01'));
    await doc.close();
  }
  await page.close();
});
