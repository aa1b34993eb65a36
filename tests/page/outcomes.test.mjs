// The outcome panels of the counter, in both languages at the window's
// minimum size and at 1366×768: each outcome's own heading (large), its
// colour over the whole status side, where the keyboard goes; the texts a
// person reads for a cancel, a decline, an unknown charge, a billing failure
// and a lost session; and the total kept in view under another charge's
// notice. Screenshots of the outcome panels go to tests/artifacts/page/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, IDLE_MONEY, PORTUGUESE } from './support/fake-bridge.mjs';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import {
  calls, clickText, confirmRefund, shot, useBrowser, waitCalls, waitHeld, waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
const PATH = `/charges/${CHARGE.id}`;
const PAID = { ...CHARGE, status: 'PAID', provider_transaction_code: 'TX1' };
const SIZES = [[900, 620], [1366, 768]];
const LANGUAGES = [['en', ENGLISH], ['pt', PORTUGUESE]];
const TIMEOUT = 'Communication with the card terminal failed (timeout). TEMPO ESGOTADO AGUARDANDO O TERMINAL';
const SLIP = { ...APPROVED, result: { ...APPROVED.result, holder: '4411', date: '14/12/2026',
  time: '10:42:07', transaction_code: 'A1B2C3D4', host_nsu: '000123456789' } };

const OUTCOMES = [
  { name: 'approved', flow: 'charge', over: { terminal_pay: { value: SLIP } }, side: 'ok',
    en: 'Payment approved', pt: 'Pagamento aprovado', focus: 'panel' },
  { name: 'declined', flow: 'charge',
    over: { terminal_pay: { value: { outcome: 'denied', code: -1004, message: 'SALDO INSUFICIENTE' } } },
    side: 'err', en: 'Payment declined', pt: 'Pagamento recusado',
    focus: { en: 'Try again', pt: 'Tentar de novo' } },
  { name: 'cancelled', flow: 'charge',
    over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT, cancelled: true } } },
    side: 'warn', en: 'Payment cancelled', pt: 'Pagamento cancelado',
    focus: { en: 'Close', pt: 'Fechar' } },
  { name: 'in-doubt', flow: 'charge',
    over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT, in_doubt: true } } },
    side: 'warn', en: 'Check the card terminal', pt: 'Confira a maquininha',
    focus: { en: 'Try again', pt: 'Tentar de novo' } },
  { name: 'cancelled-in-doubt', flow: 'charge',
    over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT, in_doubt: true,
      cancelled: true } } },
    side: 'warn', en: 'Check the card terminal', pt: 'Confira a maquininha',
    focus: { en: 'Try again', pt: 'Tentar de novo' } },
  { name: 'failed', flow: 'charge',
    over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT } } },
    side: 'err', en: 'Payment not completed', pt: 'Pagamento não concluído',
    focus: { en: 'Try again', pt: 'Tentar de novo' } },
  { name: 'refunded', flow: 'refund', over: { terminal_refund: { value: { transaction_code: 'RF1' } } },
    side: 'ok', en: 'Sale refunded', pt: 'Venda estornada', focus: 'panel' },
];

// The status side as the operator sees it, and where the keyboard is.
function panel(page) {
  return page.evaluate(() => {
    const section = document.querySelector('.split .reader');
    const h1 = section.querySelector('h1');
    const active = document.activeElement;
    return {
      heading: h1.textContent.trim(),
      size: parseFloat(getComputedStyle(h1).fontSize),
      side: getComputedStyle(section).backgroundColor,
      sideWidth: section.getBoundingClientRect().width,
      focus: active === section ? 'panel' : active.tagName === 'BUTTON' ? active.textContent.trim() : active.tagName,
      lang: document.documentElement.lang,
      inView: h1.getBoundingClientRect().bottom <= innerHeight && h1.getBoundingClientRect().top >= 0,
    };
  });
}

for (const [lang, languages] of LANGUAGES) {
  test(`${lang}: every outcome has its heading, colour and focus at both sizes`, async () => {
    // The colour each kind of side was drawn in: one per kind, each kind its
    // own (how far apart they are is the palette suite's).
    const seen = new Map();
    for (const [width, height] of SIZES) {
      for (const o of OUTCOMES) {
        const charge = o.flow === 'refund' ? PAID : CHARGE;
        const page = await ctx.open(linkTo(charge, o.flow, o.over), { languages, width, height });
        if (o.flow === 'refund') await confirmRefund(page);
        const want = o[lang];
        await waitText(page, '.reader h1', want);
        const got = await panel(page);
        const where = `${o.name} ${width}×${height}`;
        assert.equal(got.heading, want, where);
        assert.ok(got.size >= 32, `${where}: heading ${got.size}px`);
        if (!seen.has(o.side)) seen.set(o.side, got.side);
        assert.equal(got.side, seen.get(o.side), `${where}: the same side as every ${o.side} outcome`);
        assert.ok(got.sideWidth >= width / 2, `${where}: the colour covers the status side`);
        assert.equal(got.focus, typeof o.focus === 'string' ? o.focus : o.focus[lang], where);
        assert.equal(got.lang, lang === 'pt' ? 'pt-BR' : 'en', where);
        assert.ok(got.inView, `${where}: heading in view`);
        if (width === 1366) await shot(page, `${lang}-outcome-${o.name}`);
        assert.deepEqual(page.errors, [], where);
        await page.close();
      }
    }
    assert.equal(new Set(seen.values()).size, seen.size, `each kind of side its own colour: ${[...seen.values()]}`);
  });
}

test('the approved panel shows the slip details; paying and refunding panels the amount beside the instruction', async () => {
  for (const [lang, languages] of LANGUAGES) {
    const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { hold: true } }),
      { languages, width: 1366, height: 768 });
    await waitHeld(page, 'terminal_pay');
    const amount = await page.$eval('.reader .pay-amount', (e) => ({
      label: e.getAttribute('aria-label'), size: parseFloat(getComputedStyle(e.querySelector('strong')).fontSize),
    }));
    assert.equal(amount.label, lang === 'en' ? 'Amount to pay: R$100.00' : 'Valor a pagar: R$\u00a0100,00');
    assert.ok(amount.size >= 40);
    await shot(page, `${lang}-outcome-paying`);
    await page.evaluate(() => window.__fake.release('terminal_pay', { value: {} }));
    await page.close();
  }
  // A refund on the terminal reads "Refund" on a side of its own, unlike a charge.
  for (const [lang, languages] of LANGUAGES) {
    const page = await ctx.open(linkTo(PAID, 'refund', { terminal_refund: { hold: true } }),
      { languages, width: 1366, height: 768 });
    await confirmRefund(page);
    await waitHeld(page, 'terminal_refund');
    const look = await page.$eval('.split .reader', (e) => ({
      tag: e.querySelector('.panel-tag').textContent,
      ownSide: getComputedStyle(e).backgroundColor !== getComputedStyle(document.body).backgroundColor,
      amount: e.querySelector('.pay-amount').getAttribute('aria-label'),
    }));
    assert.deepEqual(look, lang === 'en'
      ? { tag: 'Refund', ownSide: true, amount: 'Amount to refund: R$100.00' }
      : { tag: 'Estorno', ownSide: true, amount: 'Valor a estornar: R$\u00a0100,00' });
    await shot(page, `${lang}-outcome-refunding`);
    await page.close();
  }
  const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { value: SLIP } }));
  await waitText(page, '.reader h1', 'Payment approved');
  const rows = await page.$$eval('.slip > div', (list) => list.map((e) => [
    e.querySelector('dt').textContent, e.querySelector('dd').textContent]));
  assert.deepEqual(rows, [
    ['NSU', '000123456789'], ['Card', 'VISA •••• 4411'], ['Time', '14/12/2026 10:42:07'],
    ['Transaction code', 'A1B2 C3D4'],
  ]);
  await page.close();
});

// The texts of a payment that did not happen and of a charge that could not
// be loaded, with the action each offers.
test('messages a person reads: cancel, decline, unknown charge, billing 500, lost session', async () => {
  const cases = [
    { name: 'cancel', over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT, cancelled: true } } },
      en: ['Payment cancelled', ['Nothing was charged. You can charge again.'], ['Close', 'Try again']],
      pt: ['Pagamento cancelado', ['Nada foi cobrado. Pode cobrar de novo.'], ['Fechar', 'Tentar de novo']] },
    { name: 'decline', over: { terminal_pay: { value: { outcome: 'denied', code: -1004, message: 'SALDO INSUFICIENTE.' } } },
      en: ['Payment declined', ['The card terminal said: “Saldo insuficiente.”',
        'No sale was made. Ask for another card or another way to pay.'], ['Close', 'Try again']],
      pt: ['Pagamento recusado', ['A maquininha disse: “Saldo insuficiente.”',
        'Nenhuma venda foi feita. Peça outro cartão ou outra forma de pagamento.'],
      ['Fechar', 'Tentar de novo']] },
    { name: 'failure', over: { terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT } } },
      en: ['Payment not completed', ['The card terminal stopped answering.',
        'The card terminal said: “Tempo esgotado aguardando o terminal.”',
        'No sale was approved — you can try again.', 'Code: -1 · timeout'], ['Close', 'Try again']],
      pt: ['Pagamento não concluído', ['A maquininha parou de responder.',
        'A maquininha disse: “Tempo esgotado aguardando o terminal.”',
        'Nenhuma venda foi aprovada — pode tentar de novo.', 'Código: -1 · timeout'],
      ['Fechar', 'Tentar de novo']] },
    { name: 'unknown', over: { [`billing GET ${PATH}`]: { error: 'not_found' } },
      en: ['Charge not found', ['Billing has no charge for this link. Check the link, or create the charge again.',
        'Code: not_found'], ['Close', 'Try again']],
      pt: ['Cobrança não encontrada', ['O Tarvo Billing não tem cobrança para este link. Confira o link ou crie a cobrança de novo.',
        'Código: not_found'], ['Fechar', 'Tentar de novo']] },
    { name: 'billing-500', over: { [`billing GET ${PATH}`]: { error: 'Erro 500' } },
      en: ["Billing isn't answering", ['The billing service had a problem. Try again in a moment.',
        'Code: HTTP 500'], ['Close', 'Try again']],
      pt: ['O Tarvo Billing não está respondendo', ['O serviço de cobranças teve um problema. Tente de novo em instantes.',
        'Código: HTTP 500'], ['Fechar', 'Tentar de novo']] },
    { name: 'session', over: { [`billing GET ${PATH}`]: { error: 'Sessão expirada. Entre de novo.' } },
      en: ['Session expired', ['Sign in again to go on; nothing was charged in the meantime.'], ['Close', 'Sign in']],
      pt: ['Sessão expirada', ['Entre de novo para continuar; nada foi cobrado enquanto isso.'], ['Fechar', 'Entrar']] },
  ];
  for (const [lang, languages] of LANGUAGES) {
    for (const c of cases) {
      const page = await ctx.open(linkTo(CHARGE, 'charge', c.over), { languages });
      const [heading, lines, buttons] = c[lang];
      await waitText(page, '.reader h1', heading);
      const got = await page.evaluate(() => ({
        lines: [...document.querySelectorAll('.reader p')].map((e) => e.textContent.trim()),
        buttons: [...document.querySelectorAll('.reader button')].map((e) => e.textContent.trim()),
      }));
      assert.deepEqual(got, { lines, buttons }, `${lang} ${c.name}`);
      if (lang === 'en') await shot(page, `${lang}-message-${c.name}`);
      await page.close();
    }
  }
});

test('Try again loads a charge that failed to load; Sign in signs in and loads it again', async () => {
  const page = await ctx.open(linkTo(CHARGE, 'charge', {
    [`billing GET ${PATH}`]: [{ error: 'Erro 500' }, { value: CHARGE }],
    terminal_pay: { hold: true },
  }));
  await clickText(page, '.reader button', 'Try again');
  await waitHeld(page, 'terminal_pay');
  assert.equal((await calls(page, 'billing')).length, 2);
  await page.close();

  const lost = await ctx.open(linkTo(CHARGE, 'charge', {
    [`billing GET ${PATH}`]: [{ error: 'Session expired. Sign in again.' }, { value: CHARGE }],
    login: { hold: true },
    terminal_pay: { hold: true },
  }));
  await waitText(lost, '.reader button.primary', 'Sign in');
  assert.equal(await lost.evaluate(() => document.activeElement.textContent.trim()), 'Sign in');
  await lost.keyboard.press('Enter');
  await waitHeld(lost, 'login');
  await lost.evaluate(() => window.__fake.release('login', { value: null }));
  await waitHeld(lost, 'terminal_pay');
  assert.equal((await calls(lost, 'app_info')).length >= 2, true, 'the signed-in state is read again');
  await lost.close();
});

test('a long receipt with another charge waiting keeps the total and the amount in view', async () => {
  const long = {
    ...CHARGE,
    metadata: { line_items: Array.from({ length: 40 }, (_, i) => ({
      title: `Item de teste número ${i + 1} com nome comprido`, amount: 250, quantity: 1,
      description: 'com uma descrição longa o bastante para quebrar a linha',
    })) },
  };
  const other = { ...CHARGE, id: 'ch_other', amount: 4590, description: 'Escova progressiva' };
  const busy = { ...IDLE_MONEY, busy: { charge_id: CHARGE.id, action: 'charge', on_terminal: true } };
  for (const [lang, languages] of LANGUAGES) {
    for (const [width, height] of SIZES) {
      const page = await ctx.open(linkTo(long, 'charge', {
        take_charge_link: [{ value: { action: 'charge', id: 'ch_other', org_id: null, mode: null } },
          { value: null }],
        money_status: { value: busy },
        'billing GET /charges/ch_other': { value: other },
        terminal_pay: { hold: true },
      }), { languages, width, height });
      const name = lang === 'en' ? 'Another charge arrived: Escova progressiva, R$45.90. It opens when this '
        + 'one ends — to open it now, cancel this one.'
        : 'Outra cobrança chegou: Escova progressiva, R$\u00a045,90. Ela abre quando esta terminar — para '
        + 'abrir agora, cancele esta.';
      await waitText(page, '.link-waiting', name);
      await waitHeld(page, 'terminal_pay');
      const where = `${lang} ${width}×${height}`;
      const seen = await page.evaluate(() => {
        const inside = (sel) => {
          const r = document.querySelector(sel).getBoundingClientRect();
          return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
        };
        return {
          page: document.documentElement.scrollHeight <= innerHeight,
          total: inside('.summary .total strong'),
          amount: inside('.reader .pay-amount strong'),
          heading: inside('.reader h1'),
          notice: inside('.link-waiting'),
        };
      });
      assert.deepEqual(seen, { page: true, total: true, amount: true, heading: true, notice: true }, where);
      if (width === 1366) await shot(page, `${lang}-outcome-long-receipt-waiting`);
      await page.close();
    }
  }
});
