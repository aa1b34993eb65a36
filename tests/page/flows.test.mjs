// The charge and refund flows, step by step, against the scripted fake bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import { IDLE_MONEY, signedIn } from './support/fake-bridge.mjs';
import {
  calls, clickText, confirmRefund, emit, release, setAnswer, texts, useBrowser, waitCalls, waitHeld,
  waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
const PATH = `/charges/${CHARGE.id}`;
const heading = (page, text) => waitText(page, '.reader h1', text);
const idle = (page) => heading(page, 'Waiting for a charge');
const PAID = { ...CHARGE, status: 'PAID', provider_transaction_code: 'TX1' };

// Resolves once the page's own clock has run past its auto-hide delay (the
// page's constant, read from its module): a timer of the page set after the
// effects of the frame on screen have run, for longer than that delay, fires
// after any auto-hide timer those effects set.
const pastAutoHide = (page) => page.evaluate(async () => {
  const { AUTO_HIDE_MS } = await import(new URL('src/flows/panel.js', document.baseURI).href);
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  await new Promise((r) => setTimeout(r, AUTO_HIDE_MS + 1000));
});

test('charge approved: each step, the recording, then hide and back to idle', async () => {
  const page = await ctx.open(linkTo(CHARGE, 'charge', {
    [`billing GET ${PATH}`]: { hold: true },
    terminal_pay: { hold: true },
    record_sale: { hold: true },
  }));
  await heading(page, 'Preparing the card terminal…');
  assert.equal(await page.$eval('.summary', (e) => e.children.length), 0, 'empty until loaded');
  await waitHeld(page, `billing GET ${PATH}`);
  await release(page, `billing GET ${PATH}`, { value: CHARGE });

  await heading(page, 'Tap or insert the card');
  assert.deepEqual(await calls(page, 'terminal_pay'), [
    { chargeId: CHARGE.id, amount: 10000, userReference: 'X9K2P7Q4R8', method: 'credit',
      installments: 3 },
  ]);
  assert.deepEqual(await texts(page, '.summary .item-row'),
    ['1×CorteR$60.00', '2×BarbaR$40.00', '3×CaféFree']);
  assert.deepEqual(await texts(page, '.summary .lines > div'), [
    'DescriptionCorte e barba', 'Payment methodCredit', 'Installments3x of R$33.33 (the first R$33.34)',
  ]);
  assert.equal(await page.$eval('.summary .total', (e) => e.textContent), 'TotalR$100.00');
  assert.equal(await page.$eval('.summary .avatar', (e) => e.textContent), 'AS');

  await clickText(page, '.reader .ghost', 'Cancel');
  await waitCalls(page, 'cancel_terminal', 1);
  // The cancel names the charge on screen, so it can stop no other payment.
  assert.deepEqual(await calls(page, 'cancel_terminal'), [{ chargeId: CHARGE.id }]);
  await release(page, 'terminal_pay', { value: APPROVED });
  await heading(page, 'Approved — recording in Billing…');
  // The shell records the sale from its journal; the page only asks for it.
  await waitHeld(page, 'record_sale');
  assert.deepEqual(await calls(page, 'record_sale'), [{ chargeId: CHARGE.id }]);
  assert.equal((await calls(page, 'billing')).length, 1, 'the page sends no billing record');
  await release(page, 'record_sale', { value: null });
  await heading(page, 'Payment approved');
  assert.deepEqual(await texts(page, '.reader .muted, .reader .hint'), [
    'Hand the receipt to the customer.', 'Closing…',
  ]);
  assert.deepEqual(await texts(page, '.reader .slip dd'), ['1', 'VISA', 'TX1']);
  assert.equal(await page.$('.reader button'), null);

  // The auto-hide fires after four seconds.
  await waitCalls(page, 'hide_window', 1);
  await idle(page);
  assert.equal((await calls(page, 'terminal_pay')).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('denied, failed and rejected payments stop with the reason; retry pays once more', async () => {
  const cases = [
    { answer: { value: { outcome: 'denied', code: -1004, message: 'Saldo insuficiente' } },
      heading: 'Payment declined',
      lines: ['The card terminal said: “Saldo insuficiente.”',
        'No sale was made. Ask for another card or another way to pay.'] },
    { answer: { value: { outcome: 'failed', code: -1019, message: 'Sem papel.' } },
      heading: 'Payment not completed',
      lines: ['Sem papel.', 'No sale was approved — you can try again.'] },
    { answer: { value: { outcome: 'failed', code: -1019, message: 'TEMPO ESGOTADO', in_doubt: true } },
      heading: 'Check the card terminal',
      lines: ['The card terminal said: “Tempo esgotado.”', "The card terminal didn't confirm " +
        'whether a sale was made. Trying again asks the terminal before charging.'] },
    { answer: { error: 'Nenhuma porta configurada' }, heading: "Couldn't charge",
      lines: ['Nenhuma porta configurada.'] },
    { answer: { error: { message: 'odd rejection' } }, heading: "Couldn't charge",
      lines: ['odd rejection.'] },
  ];
  for (const c of cases) {
    const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: c.answer }));
    await heading(page, c.heading);
    assert.deepEqual(await texts(page, '.reader .muted'), c.lines);
    assert.deepEqual(await texts(page, '.reader .actions button'), ['Close', 'Try again']);
    await page.close();
  }

  const page = await ctx.open(linkTo(CHARGE, 'charge', {
    terminal_pay: [{ error: 'Terminal ocupado' }, { hold: true }],
  }));
  await heading(page, "Couldn't charge");
  await page.$eval('.reader .primary', (b) => {
    b.click();
    b.click();
  });
  await heading(page, 'Tap or insert the card');
  await waitHeld(page, 'terminal_pay');
  assert.equal((await calls(page, 'terminal_pay')).length, 2);
  assert.equal((await calls(page, 'billing')).length, 1, 'retry does not fetch again');
  await release(page, 'terminal_pay', { value: APPROVED });
  await heading(page, 'Payment approved');
  await page.close();
});

test('a billing failure after approval keeps the sale shown until Close', async () => {
  const page = await ctx.open(linkTo(CHARGE, 'charge', {
    terminal_pay: { value: { ...APPROVED, recovered: true } },
    record_sale: { error: 'Erro 500' },
  }));
  await heading(page, 'Payment approved');
  assert.deepEqual(await texts(page, '.reader .muted, .reader .code'), [
    "The sale was approved, but Billing didn't confirm it yet. The app records it by itself as " +
      'soon as Billing answers.',
    'Code: HTTP 500',
  ]);
  // Found by the shell rather than made now: the page says the card was not charged again.
  assert.equal(await page.$eval('.reader .banner', (e) => e.textContent),
    'This sale had already been approved on the card terminal; the card was not charged again.');
  assert.equal(await page.$('.reader .hint'), null);
  // Past the auto-hide delay, on the page's clock, the window is still up.
  await pastAutoHide(page);
  assert.equal((await calls(page, 'hide_window')).length, 0);
  await clickText(page, '.reader .primary', 'Close');
  await waitCalls(page, 'hide_window', 1);
  await idle(page);
  await page.close();
});

test('charges not waiting for payment are refused before any terminal call', async () => {
  const cases = [
    { charge: { ...CHARGE, status: 'PAID' }, text: 'This charge is already paid.' },
    { charge: { ...CHARGE, status: 'CANCELED' }, text: 'This charge is no longer waiting for payment.' },
    { charge: { id: CHARGE.id }, text: 'This charge is no longer waiting for payment.' },
    { fetch: { error: 'Sem conexão: timeout' }, text: "Couldn't charge" },
  ];
  for (const c of cases) {
    const page = await ctx.open(linkTo(CHARGE, 'charge',
      { [`billing GET ${PATH}`]: c.fetch ?? { value: c.charge }, hide_window: { hold: true } }));
    await heading(page, c.text);
    assert.equal(await page.$eval('.reader', (e) => e.className), 'reader error');
    assert.equal((await calls(page, 'terminal_pay')).length, 0);
    // Close hides the window first and only then returns to idle.
    await clickText(page, '.reader .ghost', 'Close');
    await waitHeld(page, 'hide_window');
    assert.ok(await page.$('.split'), 'still on the flow while hiding');
    await release(page, 'hide_window', { value: null });
    await idle(page);
    await page.close();
  }
});

test('without a configured port the flow asks for a terminal and opens the picker', async () => {
  const scenario = linkTo(CHARGE);
  scenario.app_info = { value: { ...scenario.app_info.value,
    settings: { org_id: 'o', mode: 'prod', com_port: '' } } };
  const page = await ctx.open(scenario);
  await heading(page, "Couldn't charge");
  await waitText(page, '.reader .muted', 'Choose the card terminal to charge.');
  await waitText(page, '.dialog h3', 'Card terminal');
  assert.equal((await calls(page, 'terminal_pay')).length, 0);
  await page.close();
});

test('refund flow: done, recording fallback, refusals and the terminal refusal', async () => {
  const page = await ctx.open(linkTo(PAID, 'refund', {
    terminal_refund: { hold: true },
    record_refund: { hold: true },
  }));
  await heading(page, 'Refund this sale?');
  await confirmRefund(page);
  await heading(page, 'Follow the instructions on the card terminal');
  assert.equal(await page.$('.reader button'), null, 'no cancel during a refund');
  assert.deepEqual(await calls(page, 'terminal_refund'),
    [{ chargeId: CHARGE.id, transactionCode: 'TX1' }]);
  await waitHeld(page, 'terminal_refund');
  await release(page, 'terminal_refund', { value: { transaction_code: '' } });
  await heading(page, 'Refunded — recording in Billing…');
  await waitHeld(page, 'record_refund');
  assert.deepEqual(await calls(page, 'record_refund'), [{ chargeId: CHARGE.id }]);
  await release(page, 'record_refund', { value: null });
  await heading(page, 'Sale refunded');
  await waitText(page, '.reader .muted', "The amount goes back to the customer's card.");
  await waitCalls(page, 'hide_window', 1);
  await idle(page);
  await page.close();

  const lastSale = 'This isn\'t the last sale made on this card terminal — the SDK only refunds the last one.';
  const cases = [
    { charge: { ...PAID, status: 'REFUNDED' }, heading: 'This charge is already refunded.' },
    { charge: CHARGE, heading: 'Only paid charges can be refunded.' },
    { charge: { ...PAID, provider_transaction_code: undefined }, heading: "Couldn't refund",
      refund: { error: lastSale }, text: lastSale, code: '', confirm: true },
    { charge: PAID, heading: 'Sale refunded', refund: { value: { transaction_code: 'RF1' } },
      billing: { error: 'Erro 502' }, code: 'TX1', confirm: true,
      text: "Refunded on the card terminal, but Billing didn't record it yet. The app records it " +
        'by itself as soon as Billing answers.' },
  ];
  for (const c of cases) {
    const p = await ctx.open(linkTo(c.charge, 'refund', {
      terminal_refund: c.refund ?? { value: {} },
      ...(c.billing ? { record_refund: c.billing } : {}),
    }));
    if (c.confirm) await confirmRefund(p);
    await heading(p, c.heading);
    const refunds = await calls(p, 'terminal_refund');
    assert.deepEqual(refunds.map((a) => a.transactionCode), c.code === undefined ? [] : [c.code]);
    if (c.text) assert.equal(await p.$eval('.reader .muted', (e) => e.textContent), c.text);
    if (c.billing) await waitText(p, '.reader .primary', 'Close');
    await p.close();
  }
});

test('a link for another charge waits for the payment on the terminal; the same link keeps it',
  async () => {
    const other = { ...CHARGE, id: 'ch_other', amount: 500 };
    const busy = { ...IDLE_MONEY, busy: { charge_id: CHARGE.id, action: 'charge', on_terminal: true } };
    const page = await ctx.open(linkTo(CHARGE, 'charge', {
      terminal_pay: { hold: true },
      'billing GET /charges/ch_other': { hold: true },
    }));
    await heading(page, 'Tap or insert the card');
    await setAnswer(page, 'money_status', { value: busy });
    // The same link again: the flow and its payment stay.
    await setAnswer(page, 'take_charge_link',
      [{ value: { action: 'charge', id: CHARGE.id, org_id: null, mode: null } }, { value: null }]);
    await emit(page, 'charge-link');
    await waitCalls(page, 'take_charge_link', 2);
    await waitCalls(page, 'money_status', 2);
    // Another charge: shown as waiting, never paid behind the first.
    await setAnswer(page, 'take_charge_link',
      [{ value: { action: 'charge', id: 'ch_other', org_id: null, mode: null } }, { value: null }]);
    await emit(page, 'charge-link');
    // Named by its description and amount once read, by its id until then.
    await waitText(page, '.link-waiting',
      'Another charge arrived: ch_other. It opens when this one ends — to open it now, cancel this one.');
    await waitHeld(page, 'billing GET /charges/ch_other');
    await release(page, 'billing GET /charges/ch_other', { value: other });
    await waitText(page, '.link-waiting', 'Another charge arrived: Corte e barba, R$5.00. It opens ' +
      'when this one ends — to open it now, cancel this one.');
    assert.ok(await page.$eval('.reader h1', (e) => e.textContent === 'Tap or insert the card'));
    assert.equal((await calls(page, 'terminal_pay')).length, 1);

    // The payment ends; once its flow is over the waiting charge opens, the window kept up.
    await setAnswer(page, 'money_status', { value: IDLE_MONEY });
    await release(page, 'terminal_pay', { value: APPROVED });
    await heading(page, 'Payment approved');
    await waitHeld(page, 'billing GET /charges/ch_other');
    assert.equal((await calls(page, 'hide_window')).length, 0);
    assert.equal(await page.$('.link-waiting'), null);
    await release(page, 'billing GET /charges/ch_other', { value: other });
    await heading(page, 'Tap or insert the card');
    assert.equal(await page.$eval('.summary .total strong', (e) => e.textContent), 'R$5.00');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

test('a page loaded while the terminal works shows that payment', async () => {
  const busy = { ...IDLE_MONEY, busy: { charge_id: CHARGE.id, action: 'charge', on_terminal: true } };
  const page = await ctx.open(signedIn({
    money_status: { value: busy },
    [`billing GET ${PATH}`]: { value: CHARGE },
    terminal_pay: { hold: true },
  }));
  await heading(page, 'Tap or insert the card');
  await page.close();
});

test('the idle panel shows what awaits recording and retries on request', async () => {
  const open = { ...IDLE_MONEY, awaiting_recording: 2, in_doubt: 1 };
  const page = await ctx.open(signedIn({
    money_status: { value: open },
    retry_recording: { hold: true },
  }));
  await waitText(page, '.money-open .banner.warn', '2 sales awaiting recording in Billing.');
  await waitText(page, '.money-open .banner.error',
    '1 charge not confirmed by the card terminal — check before charging again.');
  await clickText(page, '.money-open button', 'Record now');
  await waitText(page, '.money-open button', 'Recording…');
  await release(page, 'retry_recording', { value: { ...open, awaiting_recording: 1 } });
  await waitText(page, '.money-open .banner.warn', '1 sale awaiting recording in Billing.');
  await waitText(page, '.money-result', "1 sale recorded; Billing still didn't take 1 sale.");
  await emit(page, 'money-status', IDLE_MONEY);
  await page.waitForFunction(() => !document.querySelector('.money-open .banner'));
  await page.close();
});

test('odd charge fields never break the page', async () => {
  const cases = [
    { charge: { id: 'ch_x', status: 'PENDING', amount: '1990', tap_to_pay: 'credit',
      metadata: { line_items: 'none' }, customer: 'Ana' },
      rows: ['1×In-person chargeR$19.90'], total: 'R$19.90' },
    { charge: { id: 'ch_x', status: 'PENDING', amount: 2500, description: 'Tintura',
      metadata: { line_items: [null, { title: 'Lavagem', amount: 'x', quantity: 'dois' }] },
      tap_to_pay: { type: ['debit'], installments: 'three' }, customer: { email: 'b@c.d' } },
      rows: ['1×—', '1×Lavagem—'], total: 'R$25.00' },
  ];
  for (const c of cases) {
    const page = await ctx.open(linkTo(c.charge, 'charge', {
      'billing GET /charges/ch_x': { value: c.charge }, terminal_pay: { hold: true },
    }));
    await heading(page, 'Tap or insert the card');
    const rows = await texts(page, '.summary .item-row');
    assert.deepEqual(rows, c.rows);
    assert.equal(await page.$eval('.summary .total strong', (e) => e.textContent), c.total);
    const [pay] = await calls(page, 'terminal_pay');
    assert.equal(pay.method, 'credit');
    assert.equal(pay.installments, 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

// The payment, its cancel and its record name the charge by one name (the
// shell's normal form), whatever escapes the link carried, and whatever id
// billing's answer carries; the refund likewise.
test('a link id with escapes: pay, cancel, record and refund name one charge', async () => {
  const linkId = 'ch%5fesc%20%c3%a9';
  const key = 'ch_esc%20%C3%A9';
  const billingCharge = { ...CHARGE, id: 'ch_esc é' };
  const page = await ctx.open(signedIn({
    take_charge_link: [{ value: { action: 'charge', id: linkId, org_id: null, mode: null } },
      { value: null }],
    [`billing GET /charges/${key}`]: { value: billingCharge },
    terminal_pay: { hold: true },
  }));
  await heading(page, 'Tap or insert the card');
  const [pay] = await calls(page, 'terminal_pay');
  assert.equal(pay.chargeId, key);
  await clickText(page, '.reader .ghost', 'Cancel');
  await waitCalls(page, 'cancel_terminal', 1);
  assert.deepEqual(await calls(page, 'cancel_terminal'), [{ chargeId: key }]);
  await release(page, 'terminal_pay', { value: APPROVED });
  await heading(page, 'Payment approved');
  assert.deepEqual(await calls(page, 'record_sale'), [{ chargeId: key }]);
  await page.close();

  const refund = await ctx.open(signedIn({
    take_charge_link: [{ value: { action: 'refund', id: linkId, org_id: null, mode: null } },
      { value: null }],
    [`billing GET /charges/${key}`]: { value: { ...billingCharge, status: 'PAID',
      provider_transaction_code: 'TX1' } },
    terminal_refund: { value: { transaction_code: 'RF1' } },
  }));
  await confirmRefund(refund);
  await waitCalls(refund, 'record_refund', 1);
  assert.deepEqual(await calls(refund, 'terminal_refund'),
    [{ chargeId: key, transactionCode: 'TX1' }]);
  assert.deepEqual(await calls(refund, 'record_refund'), [{ chargeId: key }]);
  await refund.close();
});

// Approved only when the shell says approved: an answer that is none of its
// outcomes is never shown as a sale and never recorded.
test('an answer that is not "approved" never reads as approved', async () => {
  for (const value of [{ outcome: 'maybe' }, {}, null, 'approved', { outcome: 'APPROVED' },
    { approved: true, result: APPROVED.result }]) {
    const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { value } }));
    await heading(page, 'Check the card terminal');
    assert.deepEqual(await texts(page, '.reader .actions button'), ['Close', 'Try again']);
    assert.deepEqual(await calls(page, 'record_sale'), [], JSON.stringify(value));
    await page.close();
  }
});

// A terminal that has not answered the payment's request at all (the shell's
// busy.terminal_answered false) is named as such once a card prompt would
// have shown: the payment still waits (nothing cancels it), Cancel has the
// keyboard and asks as always; a terminal answering late clears the notice.
// One that answered (a customer at the card prompt) keeps the prompt.
test('a terminal that never answered the request is named, and the payment still waits', async () => {
  const busy = (answered) => ({ value: { ...IDLE_MONEY,
    busy: { charge_id: CHARGE.id, action: 'charge', on_terminal: true, terminal_answered: answered } } });
  const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { hold: true }, money_status: busy(false) }));
  await waitHeld(page, 'terminal_pay');
  await heading(page, 'Tap or insert the card');
  await heading(page, 'Waiting for the card terminal');
  assert.equal(await page.$eval('.reader .banner.silent', (e) => e.textContent.trim()),
    "The card terminal hasn't answered this payment yet. Check that it's on and near this computer; "
    + "the payment still waits for it. If it doesn't come back, cancel.");
  assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Cancel');
  assert.deepEqual(await page.evaluate(() => window.__fake.heldKeys()), ['terminal_pay'], 'the payment still waits');
  assert.deepEqual(await calls(page, 'cancel_terminal'), [], 'nothing cancelled it');
  await page.keyboard.press('Escape');
  await waitText(page, '.dialog h3', 'Cancel this payment?');
  await clickText(page, '.dialog button', 'Keep waiting');

  // The terminal answers after all: the prompt comes back.
  await setAnswer(page, 'money_status', busy(true));
  await heading(page, 'Tap or insert the card');
  assert.equal(await page.$('.reader .banner.silent'), null);
  await release(page, 'terminal_pay', { value: APPROVED });
  await heading(page, 'Payment approved');
  await page.close();

  // Answered from the start: after the shell was asked twice, still the prompt.
  const prompt = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { hold: true }, money_status: busy(true) }));
  await waitHeld(prompt, 'terminal_pay');
  const asked = (await calls(prompt, 'money_status')).length;
  await waitCalls(prompt, 'money_status', asked + 2);
  assert.equal(await prompt.$eval('.reader h1', (e) => e.textContent), 'Tap or insert the card');
  assert.equal(await prompt.$('.reader .banner.silent'), null);
  await prompt.close();
});
