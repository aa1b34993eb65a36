// axe-core, an independent accessibility checker, over every screen of the
// page: sign-in, idle (plain, with open work, with the journal's notice),
// the dialogs, the day (empty, with its totals and rows, the answer to a
// doubt), every step of a charge and of a refund
// (the honest wait and a long receipt among them), in both languages at the
// window's smallest size, a laptop's and a full-HD screen. A serious or
// critical violation fails; each screen also has exactly one top heading.
// The counts by rule are printed, so a run against an older page says what
// it found there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { ENGLISH, IDLE_MONEY, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import { confirmRefund, emit, useBrowser, waitHeld } from './support/harness.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SIZES = [[900, 620], [1366, 768], [1920, 1080]];
const FAILING = new Set(['serious', 'critical']);
const WAIT = { timeout: 30_000 };

const ctx = useBrowser();
const PATH = `/charges/${CHARGE.id}`;
const PAID = { ...CHARGE, status: 'PAID', provider_transaction_code: 'TX1' };
const SIGNED_OUT = { user: null, settings: { org_id: '', mode: 'prod', com_port: '' },
  sdk_supported: true, connected: false };
const TIMEOUT = 'Communication with the card terminal failed (timeout). TEMPO ESGOTADO AGUARDANDO O TERMINAL';
const SLIP = { ...APPROVED, result: { ...APPROVED.result, holder: '4411', date: '14/12/2026',
  time: '10:42:07', transaction_code: 'A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6', host_nsu: '000123456789' } };
const at = (h, m) => new Date(new Date().setHours(h, m, 0, 0)).getTime();
const OPEN = [
  { id: 'e2', charge_id: 'ch_doubt', action: 'charge', status: 'in_doubt', amount: 4590,
    note: '', started_at: at(9, 5), method: 'credit', installments: 3 },
  { id: 'e1', charge_id: 'ch_wait', action: 'charge', status: 'awaiting_recording', amount: 1250,
    note: 'Erro 502', started_at: at(8, 40), method: 'debit', installments: 1 },
];
const WORK = { ...IDLE_MONEY, awaiting_recording: 1, in_doubt: 1, open: OPEN };
const STOPPED = { ...IDLE_MONEY,
  journal_problem: { text: 'The sale journal could not be read; earlier sales may be unrecorded.',
    kind: 'corrupt', acknowledge: true, set_aside_open: [], set_aside_unread: 0 } };
const LONG = { ...CHARGE, metadata: { line_items: Array.from({ length: 40 }, (_, i) => ({
  title: `Item de teste número ${i + 1}`, amount: 250, quantity: 1 })) } };
const panelHeading = '.reader h1, .reader h2';
// A day with every kind of row: a sale in doubt (with its answers), one
// awaiting recording, a refund; totals by method.
const sum = (count, amount) => ({ count, amount });
const dayRow = (over) => ({ id: 'x', started_at: at(10, 0), charge_id: 'ch_x', kind: 'sale', action: 'charge',
  label: '', terminal_reference: '', amount: 1000, method: 'credit', installments: 1, state: 'recorded',
  transaction_code: 'TC1', note: '', resolved_by: '', resolved_at: 0, ...over });
const dayOf = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const DAY = {
  day: dayOf(new Date()),
  earliest_day: dayOf(new Date(new Date().setDate(new Date().getDate() - 1))), journal_problem: null,
  totals: { sales: sum(2, 6590), refunds: sum(1, 2000), net: 4590,
    methods: [{ key: 'credit_installments', sales: sum(1, 4590), refunds: sum(0, 0), net: 4590 },
      { key: 'debit', sales: sum(1, 2000), refunds: sum(1, 2000), net: 0 }],
    awaiting_recording: sum(1, 2000), in_doubt: sum(1, 4590) },
  entries: [
    dayRow({ id: 'd1', charge_id: 'ch_doubt_8f2a', label: 'Mesa 4 — almoço', terminal_reference: 'CAFE-01',
      amount: 4590, installments: 3, state: 'in_doubt', transaction_code: '', started_at: at(9, 5) }),
    dayRow({ id: 'w1', charge_id: 'ch_wait', label: 'Bolo de cenoura', method: 'debit', amount: 2000,
      state: 'awaiting_recording', note: 'Erro 502', started_at: at(10, 30) }),
    dayRow({ id: 'f1', charge_id: 'ch_wait', kind: 'refund', action: 'refund', method: 'debit', amount: 2000,
      state: 'refunded', started_at: at(11, 45) }),
  ],
};
const withDay = () => signedIn({ journal_today: { value: DAY } });
const openToday = async (p) => {
  await emit(p, 'tray-today');
  await p.waitForSelector('.day-totals', WAIT);
};

// Each screen: how to open it and what shows that it is there.
const SCREENS = [
  { name: 'login', scenario: signedIn({ app_info: { value: SIGNED_OUT } }), ready: '.login-title' },
  { name: 'login-error', scenario: signedIn({ app_info: { value: SIGNED_OUT }, login: { error: 'access_denied' } }),
    act: (p) => p.click('.site-btn.solid'), ready: '.login-error' },
  { name: 'idle', scenario: signedIn(), ready: '.reader.idle' },
  { name: 'idle-open-work', scenario: signedIn({ money_status: { value: WORK } }), ready: '.open-items li' },
  { name: 'idle-journal-stopped', scenario: signedIn({ money_status: { value: STOPPED } }),
    ready: '.journal-problem' },
  { name: 'picker', scenario: signedIn({ connect_terminal: { error: 'Não foi possível abrir a porta COM7.' } }),
    act: async (p) => {
      await emit(p, 'tray-terminal');
      await p.waitForSelector('.dialog .primary:not([disabled])', WAIT);
      await p.click('.dialog .primary');
    }, ready: '.dialog .banner.error' },
  { name: 'logout', scenario: signedIn(), act: (p) => emit(p, 'tray-logout'), ready: '.dialog h3' },
  { name: 'today-empty', scenario: signedIn(), act: (p) => emit(p, 'tray-today'), ready: '.today-panel' },
  { name: 'today-day', scenario: withDay(), act: openToday, ready: '.row-actions button' },
  { name: 'today-charged-dialog', scenario: withDay(),
    act: async (p) => {
      await openToday(p);
      await p.click('.row-actions button');
    }, ready: '.dialog h3' },
  { name: 'charge-loading', scenario: linkTo(CHARGE, 'charge', { [`billing GET ${PATH}`]: { hold: true } }),
    held: `billing GET ${PATH}`, ready: panelHeading },
  { name: 'charge-paying', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { hold: true } }),
    held: 'terminal_pay', ready: '.pay-amount' },
  { name: 'charge-paying-long-receipt', scenario: linkTo(LONG, 'charge', { terminal_pay: { hold: true } }),
    held: 'terminal_pay', ready: '.pay-amount' },
  { name: 'charge-cancel-question', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { hold: true } }),
    held: 'terminal_pay', act: (p) => p.keyboard.press('Escape'), ready: '.dialog h3' },
  // The outcomes that hide the window by themselves stay: the hiding is held.
  { name: 'charge-approved', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: SLIP },
    hide_window: { hold: true } }),
    ready: '.reader.ok .slip' },
  { name: 'charge-billing-failed', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: SLIP },
    record_sale: { error: 'Erro 500' } }), ready: '.reader.ok .primary' },
  { name: 'charge-declined', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: {
    outcome: 'denied', code: -1004, message: 'SALDO INSUFICIENTE' } } }), ready: '.reader.error .primary' },
  { name: 'charge-cancelled', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: {
    outcome: 'failed', code: -1, message: TIMEOUT, cancelled: true } } }), ready: '.reader.warn .primary' },
  { name: 'charge-in-doubt', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: {
    outcome: 'failed', code: -1019, message: TIMEOUT, in_doubt: true } } }), ready: '.reader.warn .primary' },
  { name: 'charge-failed', scenario: linkTo(CHARGE, 'charge', { terminal_pay: { value: {
    outcome: 'failed', code: -1, message: TIMEOUT } } }), ready: '.reader.error .primary' },
  { name: 'charge-billing-500', scenario: linkTo(CHARGE, 'charge', { [`billing GET ${PATH}`]: { error: 'Erro 500' } }),
    ready: '.reader.error .primary' },
  { name: 'charge-session', scenario: linkTo(CHARGE, 'charge', {
    [`billing GET ${PATH}`]: { error: 'Session expired. Sign in again.' } }), ready: '.reader.error .primary' },
  { name: 'charge-already-paid', scenario: linkTo(CHARGE, 'charge', { [`billing GET ${PATH}`]: { value: PAID } }),
    ready: '.reader.error .ghost' },
  { name: 'charge-journal-stopped', scenario: linkTo(CHARGE, 'charge', { money_status: { value: STOPPED },
    terminal_pay: { error: 'Payments are stopped until the journal notice is acknowledged.' } }),
  ready: '.reader .journal-problem' },
  { name: 'refund-confirm', scenario: linkTo(PAID, 'refund', {}), ready: '.reader .actions .primary' },
  { name: 'refund-terminal', confirm: true, scenario: linkTo(PAID, 'refund', { terminal_refund: { hold: true } }),
    held: 'terminal_refund', ready: '.pay-amount' },
  { name: 'refund-done', confirm: true, scenario: linkTo(PAID, 'refund', { terminal_refund: { value: { transaction_code: 'RF1' } },
    hide_window: { hold: true } }),
    ready: '.reader.ok .hint' },
  { name: 'refund-billing-failed', confirm: true, scenario: linkTo(PAID, 'refund', { terminal_refund: { value: {} },
    record_refund: { error: 'Erro 502' } }), ready: '.reader.ok .primary' },
  { name: 'refund-error', confirm: true, scenario: linkTo(PAID, 'refund', { terminal_refund: { error:
    'Esta não é a última venda feita nesta maquininha — o SDK só estorna a última.' } }),
  ready: '.reader.error .primary' },
];

// The violations axe finds on the page as it is now, as
// [{ id, impact, nodes: [selector…] }].
async function audit(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')),
    }));
  });
}

for (const [lang, languages] of [['en', ENGLISH], ['pt', PORTUGUESE]]) {
  test(`${lang}: no serious or critical axe-core violation on any screen at three sizes`, async () => {
    const counts = {};
    const failures = [];
    for (const screen of SCREENS) {
      const [width, height] = SIZES[0];
      const page = await ctx.open(screen.scenario, { languages, width, height });
      if (screen.confirm) await confirmRefund(page);
      if (screen.held) await waitHeld(page, screen.held);
      if (screen.act) {
        await page.waitForFunction(() => document.querySelector('.login, .pos'), WAIT);
        await screen.act(page);
      }
      await page.waitForSelector(screen.ready, WAIT);
      await page.evaluate(AXE);
      for (const [w, h] of SIZES) {
        await page.setViewport({ width: w, height: h });
        const where = `${lang} ${screen.name} ${w}×${h}`;
        for (const v of await audit(page)) {
          const key = `${v.id} (${v.impact})`;
          counts[key] = (counts[key] ?? 0) + 1;
          if (FAILING.has(v.impact)) failures.push(`${where}: ${v.id} (${v.impact}) on ${v.nodes.join(', ')}`);
        }
        // One top heading a screen.
        const tops = await page.$$eval('h1', (list) => list.filter((e) => e.getClientRects().length > 0).length);
        if (tops !== 1) failures.push(`${where}: ${tops} top headings`);
      }
      assert.deepEqual(page.errors, [], screen.name);
      await page.close();
    }
    console.log(`# axe-core ${lang}: screens×sizes with each violation: ${JSON.stringify(counts)}`);
    assert.deepEqual(failures, []);
  });
}
