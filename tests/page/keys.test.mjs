// The keyboard alone, in Chromium: each flow screen's main action has the
// focus and Enter does it; Escape during a payment asks to cancel and never
// leaves full screen while money moves; focus comes back to a control after
// the cancel question and the picker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { IDLE_MONEY, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import {
  calls, clickText, confirmRefund, emit, release, texts, useBrowser, waitCalls, waitHeld, waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
const PAID = { ...CHARGE, status: 'PAID', provider_transaction_code: 'TX1' };
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (e.matches('section.reader')) return 'panel';
  return e.tagName === 'BUTTON' ? e.textContent.trim() : e.tagName;
});
const fullscreenCalls = async (page) => (await calls(page, 'set_window_fullscreen')).map((a) => a.on);

test('Enter on a declined payment pays again', async () => {
  const page = await ctx.open(linkTo(CHARGE, 'charge', {
    terminal_pay: [{ value: { outcome: 'denied', code: -1004, message: 'SALDO INSUFICIENTE' } },
      { hold: true }],
  }));
  await waitText(page, '.reader h1', 'Payment declined');
  assert.equal(await focused(page), 'Try again');
  await page.keyboard.press('Enter');
  await waitHeld(page, 'terminal_pay');
  await waitText(page, '.reader h1', 'Tap or insert the card');
  assert.equal((await calls(page, 'terminal_pay')).length, 2);
  assert.equal(await focused(page), 'panel', 'no button under Enter while the customer pays');
  await release(page, 'terminal_pay', { value: APPROVED });
  await waitText(page, '.reader h1', 'Payment approved');
  assert.equal(await focused(page), 'panel');
  await page.close();
});

test('Escape during a payment asks to cancel and stays in full screen', async () => {
  for (const languages of [undefined, PORTUGUESE]) {
    const pt = languages === PORTUGUESE;
    const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { hold: true } }),
      languages ? { languages } : {});
    await waitHeld(page, 'terminal_pay');
    await emit(page, 'window-fullscreen', true);
    await page.keyboard.press('Escape');
    await waitText(page, '.dialog h3', pt ? 'Cancelar este pagamento?' : 'Cancel this payment?');
    assert.equal(await focused(page), pt ? 'Continuar aguardando' : 'Keep waiting', 'the safe answer first');
    // Escape again: the question closes, the payment goes on.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('.dialog'));
    assert.equal(await focused(page), 'panel');
    assert.equal((await calls(page, 'cancel_terminal')).length, 0);
    // Asked again and answered: the cancel names this charge.
    await page.keyboard.press('Escape');
    await page.waitForSelector('.dialog');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), pt ? 'Cancelar pagamento' : 'Cancel payment');
    await page.keyboard.press('Enter');
    await waitCalls(page, 'cancel_terminal', 1);
    assert.deepEqual(await calls(page, 'cancel_terminal'), [{ chargeId: CHARGE.id }]);
    assert.deepEqual(await fullscreenCalls(page), [], 'full screen kept while money moved');
    await release(page, 'terminal_pay',
      { value: { outcome: 'failed', code: -1, message: 'CANCELADO', cancelled: true } });
    await waitText(page, '.reader h1', pt ? 'Pagamento cancelado' : 'Payment cancelled');
    assert.equal(await focused(page), pt ? 'Fechar' : 'Close');
    // Nothing moves any more: Escape leaves full screen as it always did.
    await page.keyboard.press('Escape');
    await waitCalls(page, 'set_window_fullscreen', 1);
    assert.deepEqual(await fullscreenCalls(page), [false]);
    await page.close();
  }
});

test('Escape during a refund on the terminal does nothing', async () => {
  const page = await ctx.open(linkTo(PAID, 'refund', { terminal_refund: { hold: true } }));
  await confirmRefund(page);
  await waitHeld(page, 'terminal_refund');
  await emit(page, 'window-fullscreen', true);
  await waitText(page, '.reader .panel-tag', 'Refund');
  await page.keyboard.press('Escape');
  await release(page, 'terminal_refund', { value: {} });
  await waitText(page, '.reader h1', 'Sale refunded');
  assert.deepEqual(await fullscreenCalls(page), []);
  assert.equal(await page.$('.dialog'), null);
  await page.close();
});

test('focus comes back to a control after the picker', async () => {
  const page = await ctx.open(signedIn());
  await page.waitForSelector('.reader.idle');
  assert.equal(await focused(page), 'Today at this counter…');
  // Opened from its button: back on that button.
  await page.focus('.idle-tools button:nth-child(2)');
  await page.keyboard.press('Enter');
  await waitText(page, '.dialog h3', 'Card terminal');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.dialog'));
  assert.equal(await focused(page), 'Choose card terminal…');
  // Opened from the tray, with the focus nowhere: the screen's main action.
  await page.evaluate(() => document.activeElement.blur());
  await emit(page, 'tray-terminal');
  await waitText(page, '.dialog h3', 'Card terminal');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.dialog'));
  assert.equal(await focused(page), 'Today at this counter…');
  await page.close();
});

// A refund link shows its question with the keyboard on the panel: Enter on
// arrival does nothing, a key held since before (its repeats, and the Space
// let go on the button) never confirms, a fresh press does.
test('a refund link waits for a deliberate press', async () => {
  const page = await ctx.open(linkTo(PAID, 'refund', { terminal_refund: { hold: true } }));
  await waitText(page, '.reader h1', 'Refund this sale?');
  assert.deepEqual(await texts(page, '.reader .slip dd'), ['Corte e barba, R$100.00', 'TX1']);
  assert.equal(await focused(page), 'panel');
  const confirmButton = () => page.evaluate(() => [...document.querySelectorAll('.reader button')]
    .find((b) => b.textContent.trim() === 'Refund on the card terminal').focus());

  await page.keyboard.press('Enter');
  await page.keyboard.down('Enter');  // held since before the button had the focus
  await confirmButton();
  await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.keyboard.down(' ');  // Space held, let go on the button
  await page.keyboard.down(' ');
  await page.keyboard.up(' ');
  // Every key above was handled before this read: no refund was asked.
  assert.equal(await page.$eval('.reader h1', (e) => e.textContent), 'Refund this sale?');
  assert.deepEqual(await calls(page, 'terminal_refund'), []);

  await page.keyboard.press('Enter');  // a fresh press on the button
  await waitHeld(page, 'terminal_refund');
  assert.deepEqual(await calls(page, 'terminal_refund'), [{ chargeId: CHARGE.id, transactionCode: 'TX1' }]);
  await release(page, 'terminal_refund', { value: {} });
  await waitText(page, '.reader h1', 'Sale refunded');
  await page.close();

  // Declined: the flow closes and the terminal is asked nothing.
  const declined = await ctx.open(linkTo(PAID, 'refund'));
  await waitText(declined, '.reader h1', 'Refund this sale?');
  await clickText(declined, '.reader button', "Don't refund");
  await waitCalls(declined, 'hide_window', 1);
  assert.deepEqual(await calls(declined, 'terminal_refund'), []);
  await declined.close();

  // The terminal already runs this refund (the page was loaded again): followed, not asked again.
  const running = await ctx.open(linkTo(PAID, 'refund', {
    money_status: { value: { ...IDLE_MONEY, busy: { action: 'refund', charge_id: CHARGE.id } } },
    terminal_refund: { hold: true },
  }));
  await waitHeld(running, 'terminal_refund');
  assert.equal(await running.$eval('.reader h1', (e) => e.textContent), 'Follow the instructions on the card terminal');
  await running.close();
});
