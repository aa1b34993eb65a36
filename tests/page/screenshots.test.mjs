// Screenshots of every screen and flow step in both languages, saved under
// tests/artifacts/page/ for review. Each step is also checked to be showing,
// and each picture to have been written: a PNG of the page's size that shows
// more than one colour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { ENGLISH, IDLE_MONEY, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import {
  ARTIFACTS, clickText, confirmRefund, emit, release, shot, useBrowser, waitHeld,
} from './support/harness.mjs';
import { readPng } from './support/png.mjs';

const ctx = useBrowser();

// The step's picture, written now (one left from an earlier run is removed
// first) and read back.
async function picture(page, name) {
  const file = new URL(`${name}.png`, ARTIFACTS).pathname;
  rmSync(file, { force: true });
  await shot(page, name);
  const png = readPng(file);
  const { width, height } = page.viewport();
  assert.deepEqual([png.width, png.height], [width, height], `${name}: the page's size`);
  assert.ok(png.colours > 1, `${name}: a picture of one colour`);
}
const PATH = `/charges/${CHARGE.id}`;
const PAID = { ...CHARGE, status: 'PAID', provider_transaction_code: 'TX1' };
const SIGNED_OUT = { user: null, settings: { org_id: '', mode: 'prod', com_port: '' },
  sdk_supported: true, connected: false };

for (const [lang, languages] of [['en', ENGLISH], ['pt', PORTUGUESE]]) {
  const open = (scenario) => ctx.open(scenario, { languages });
  const name = (step) => `${lang}-${step}`;

  test(`${lang}: sign-in, idle, picker and sign-out`, async () => {
    const page = await open(signedIn({ app_info: { value: SIGNED_OUT }, login: { hold: true } }));
    await page.waitForSelector('.login-title');
    await page.evaluate(() => document.fonts.ready);
    await picture(page, name('login'));
    await page.click('.site-btn.solid');
    await waitHeld(page, 'login');
    await picture(page, name('login-waiting'));
    await release(page, 'login', { error: 'O navegador não respondeu a tempo.' });
    await page.waitForSelector('.login-error');
    await picture(page, name('login-error'));
    await page.close();

    const idle = await open(signedIn({
      list_ports: { value: [
        { name: 'COM7', label: 'COM7 — Moderninha (Bluetooth)', device: 'Moderninha' },
        { name: 'COM3', label: 'COM3 · serial port', device: null },
      ] },
      connect_terminal: [{ value: '1.24.3' }, { error: 'Não foi possível abrir a porta COM7.' }],
    }));
    await idle.waitForSelector('.reader.idle');
    await idle.waitForFunction(() => document.querySelector('.corner-terminal').textContent.includes('Moderninha'));
    await picture(idle, name('idle'));
    await emit(idle, 'tray-terminal');
    await idle.waitForSelector('.dialog option[value="COM3"]');
    await picture(idle, name('picker'));
    await idle.click('.dialog .primary');
    await idle.waitForSelector('.dialog .banner.ok');
    await picture(idle, name('picker-connected'));
    await idle.click('.dialog .primary');
    await idle.waitForSelector('.dialog .banner.error');
    await picture(idle, name('picker-error'));
    await emit(idle, 'tray-logout');
    await picture(idle, name('picker-over-logout'));
    await idle.$$eval('.dialog .ghost', (buttons) => buttons.at(-1).click()); // the picker's Close
    await idle.waitForFunction(() => document.querySelectorAll('.overlay').length === 1);
    await picture(idle, name('logout'));
    await idle.close();
  });

  test(`${lang}: charge flow steps`, async () => {
    const page = await open(linkTo(CHARGE, 'charge', {
      [`billing GET ${PATH}`]: { hold: true },
      terminal_pay: { hold: true },
      record_sale: { hold: true },
    }));
    await waitHeld(page, `billing GET ${PATH}`);
    await picture(page, name('charge-loading'));
    await release(page, `billing GET ${PATH}`, { value: CHARGE });
    await waitHeld(page, 'terminal_pay');
    await picture(page, name('charge-terminal'));
    await release(page, 'terminal_pay', { value: APPROVED });
    await waitHeld(page, 'record_sale');
    await picture(page, name('charge-confirming'));
    await release(page, 'record_sale', { value: null });
    await page.waitForSelector('.reader.ok .hint');
    await picture(page, name('charge-approved'));
    await page.close();

    const steps = [
      ['charge-billing-failed', { terminal_pay: { value: APPROVED },
        record_sale: { error: 'Erro 500' } }, '.reader.ok .primary'],
      ['charge-denied', { terminal_pay: { value: { outcome: 'denied', code: -1004,
        message: 'Saldo insuficiente' } } }, '.reader.error .primary'],
      ['charge-already-paid', { [`billing GET ${PATH}`]: { value: PAID } }, '.reader.error .ghost'],
    ];
    for (const [step, overrides, ready] of steps) {
      const p = await open(linkTo(CHARGE, 'charge', overrides));
      await p.waitForSelector(ready);
      await picture(p, name(step));
      await p.close();
    }
  });

  test(`${lang}: refund flow steps`, async () => {
    const steps = [
      ['refund-confirm', {}, '.reader .actions .primary', null, false],
      ['refund-terminal', { terminal_refund: { hold: true } }, '.reader h1', 'terminal_refund'],
      ['refund-done', { terminal_refund: { value: { transaction_code: 'RF1' } } }, '.reader.ok .hint'],
      ['refund-billing-failed', { terminal_refund: { value: {} },
        record_refund: { error: 'Erro 502' } }, '.reader.ok .primary'],
      ['refund-error', { terminal_refund: { error: 'Esta não é a última venda feita nesta maquininha — o SDK só estorna a última.' } },
        '.reader.error .primary'],
    ];
    for (const [step, overrides, ready, held, confirm = true] of steps) {
      const p = await open(linkTo(PAID, 'refund', overrides));
      if (confirm) await confirmRefund(p);
      if (held) await waitHeld(p, held);
      await p.waitForSelector(ready);
      await picture(p, name(step));
      await p.close();
    }
  });

  test(`${lang}: the honest wait, a long receipt, the journal's stop and the approved slip`, async () => {
    const silent = { ...IDLE_MONEY, busy: { charge_id: CHARGE.id, action: 'charge', on_terminal: true,
      terminal_answered: false } };
    const many = { ...CHARGE, customer: { name: `Maria ${'da Silva '.repeat(40)}`, email: 'maria@loja.com.br' },
      metadata: { line_items: Array.from({ length: 420 }, (_, i) => ({ title: `Item ${i + 1}`, amount: 100, quantity: 1 })) } };
    const wait = await open(linkTo(many, 'charge', { terminal_pay: { hold: true }, money_status: { value: silent } }));
    await waitHeld(wait, 'terminal_pay');
    await wait.waitForSelector('.reader .banner.silent', { timeout: 30_000 });
    await shot(wait, name('charge-terminal-silent-long-receipt'));
    await wait.close();

    const stopped = { ...IDLE_MONEY, journal_problem: { text: lang === 'en'
      ? "This computer's sales record couldn't be opened; it was set aside and a new one started."
      : 'O registro de vendas deste computador não abriu; ele foi guardado à parte e um novo começou.',
    kind: 'corrupt', acknowledge: true, set_aside_open: [], set_aside_unread: 0 } };
    const idle = await open(signedIn({ money_status: { value: stopped } }));
    await idle.waitForSelector('.reader.idle .journal-problem');
    await shot(idle, name('idle-journal-stopped'));
    await idle.close();

    const slip = { ...APPROVED, result: { ...APPROVED.result, holder: '4411', date: '14/12/2026',
      time: '10:42:07', transaction_code: 'A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6', host_nsu: '000123456789' } };
    const approved = await open(linkTo(CHARGE, 'charge', { terminal_pay: { value: slip },
      record_sale: { hold: true } }));
    await waitHeld(approved, 'record_sale');
    await release(approved, 'record_sale', { value: null });
    await approved.waitForSelector('.reader.ok .slip');
    await shot(approved, name('charge-approved-slip'));
    await approved.close();
  });
}
