// Layout at the minimum window size (900×620) and beyond: summary column,
// scrolling receipt, dialog margins, sign-in title size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signedIn } from './support/fake-bridge.mjs';
import { CHARGE, linkTo } from './support/charges.mjs';
import { emit, useBrowser, waitText } from './support/harness.mjs';

const ctx = useBrowser();
const rect = (page, selector) =>
  page.$eval(selector, (e) => JSON.parse(JSON.stringify(e.getBoundingClientRect())));

test('summary column is 320 px at the minimum size; a long receipt scrolls inside it', async () => {
  const items = Array.from({ length: 40 }, (_, i) => ({ title: `Item ${i + 1}`, amount: 100, quantity: 1 }));
  const long = { ...CHARGE, metadata: { line_items: items } };
  const page = await ctx.open(linkTo(long, 'charge', { terminal_pay: { hold: true } }));
  await waitText(page, '.reader h1', 'Tap or insert the card');
  const summary = await rect(page, '.summary');
  const reader = await rect(page, '.reader');
  assert.equal(summary.width, 320);
  assert.equal(summary.right, 900);
  assert.equal(reader.left, 0);
  assert.equal(reader.width, 580);

  const list = await page.$eval('.items', (e) => ({ scroll: e.scrollHeight, client: e.clientHeight }));
  assert.ok(list.scroll > list.client, 'the item list overflows and scrolls');
  const total = await rect(page, '.total');
  assert.ok(Math.abs(total.bottom - (summary.bottom - 28)) <= 1, `total at the bottom: ${total.bottom}`);
  await page.$eval('.items', (e) => e.scrollTo(0, e.scrollHeight));
  assert.deepEqual(await rect(page, '.total'), total, 'the total stays put while the list scrolls');
  assert.equal((await rect(page, '.pos')).height, 620, 'the page itself does not grow');

  await page.setViewport({ width: 1600, height: 900 });
  assert.equal((await rect(page, '.summary')).width, 400);
  await page.close();
});

test('dialogs keep 16 px on each side of a narrow window and 400 px at most', async () => {
  const cases = [
    { width: 900, left: 250, dialog: 400 },
    { width: 380, left: 16, dialog: 348 },
  ];
  for (const c of cases) {
    const page = await ctx.open(signedIn(), { width: c.width, height: 620 });
    await waitText(page, '.reader h1', 'Waiting for a charge');
    await emit(page, 'tray-logout');
    await waitText(page, '.dialog h3', 'Sign out?');
    const box = await rect(page, '.dialog');
    assert.equal(box.width, c.dialog);
    assert.equal(box.left, c.left);
    assert.equal(c.width - box.right, c.left);
    await page.close();
  }
});

test('the sign-in title stays between 34 and 68 px', async () => {
  const cases = [
    { width: 900, height: 620, size: 50.4 },
    { width: 1000, height: 620, size: 55.8 },
    { width: 1800, height: 1000, size: 68 },
    { width: 700, height: 300, size: 34 },
  ];
  const signedOut = signedIn({ app_info: { value: { user: null, settings: {}, sdk_supported: true,
    connected: false } } });
  for (const c of cases) {
    const page = await ctx.open(signedOut, c);
    await page.waitForSelector('.login-title');
    const size = await page.$eval('.login-title', (e) => parseFloat(getComputedStyle(e).fontSize));
    assert.ok(Math.abs(size - c.size) < 0.05, `${c.width}×${c.height}: ${size}`);
    await page.close();
  }
});
