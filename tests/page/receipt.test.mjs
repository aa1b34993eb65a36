// The receipt beside a flow with charges from outside of any size: a charge
// of 100,000 line items shows its first lines and "and N more" (its time to
// show is printed, not asserted); a customer name of 100,000 characters is
// cut with an ellipsis and the total stays in view; a list longer than its
// room takes a Tab stop, scrolls by keyboard and says that more lines follow,
// and a short one takes no Tab stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, PORTUGUESE } from './support/fake-bridge.mjs';
import { CHARGE, linkTo } from './support/charges.mjs';
import { useBrowser, waitHeld } from './support/harness.mjs';

const ctx = useBrowser();
const SHOWN = 300;
const PATH = `/charges/${CHARGE.id}`;
const items = (n) => Array.from({ length: n }, (_, i) => ({ title: `Item ${i + 1}`, amount: 1, quantity: 1 }));

test('a charge of 100,000 line items shows the first lines and how many more, in each language', async () => {
  for (const [languages, more] of [[ENGLISH, 'and 99,700 more lines'], [PORTUGUESE, 'e mais 99.700 itens']]) {
    const page = await ctx.open(linkTo(CHARGE, 'charge', {
      [`billing GET ${PATH}`]: { hold: true }, terminal_pay: { hold: true },
    }), { languages, width: 1366, height: 768 });
    await waitHeld(page, `billing GET ${PATH}`);
    // The charge is made in the page and handed over as the billing answer;
    // the time runs from the answer to the frame that shows its receipt.
    const ms = await page.evaluate((key, charge) => {
      const huge = { ...charge, amount: 100_000, metadata: { line_items: Array.from({ length: 100_000 },
        (_, i) => ({ title: `Item ${i + 1}`, amount: 1, quantity: 1 })) } };
      const start = performance.now();
      window.__fake.release(key, { value: huge });
      return new Promise((resolve) => {
        const shown = () => (document.querySelector('.items-more')
          ? requestAnimationFrame(() => resolve(performance.now() - start)) : setTimeout(shown, 0));
        shown();
      });
    }, `billing GET ${PATH}`, CHARGE);
    await waitHeld(page, 'terminal_pay');
    const shown = await page.evaluate(() => ({
      lines: document.querySelectorAll('.items > li:not(.items-more)').length,
      more: document.querySelector('.items-more')?.textContent.trim(),
      last: [...document.querySelectorAll('.item-name')].at(-1).textContent,
    }));
    assert.deepEqual(shown, { lines: SHOWN, more, last: `Item ${SHOWN}` });
    console.log(`# ${languages[0]}: a charge of 100,000 line items shown ${Math.round(ms)} ms after its answer`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('a 100,000-character customer name is cut with an ellipsis and the total stays in view', async () => {
  const long = { ...CHARGE, customer: { name: 'Ana '.repeat(25_000), email: `${'x'.repeat(100_000)}@loja.com` },
    description: 'D'.repeat(100_000) };
  const page = await ctx.open(linkTo(long, 'charge', { terminal_pay: { hold: true } }), { width: 900, height: 620 });
  await waitHeld(page, 'terminal_pay');
  const seen = await page.evaluate(() => {
    const name = document.querySelector('.customer .strong').textContent;
    const r = document.querySelector('.summary .total strong').getBoundingClientRect();
    return { length: [...name].length, ends: name.endsWith('…'), total: r.top >= 0 && r.bottom <= innerHeight };
  });
  assert.ok(seen.length <= 80, `name of ${seen.length} characters`);
  assert.equal(seen.ends, true);
  assert.equal(seen.total, true, 'the total in view');
  await page.close();
});

test('a long receipt scrolls by keyboard and says more lines follow; a short one takes no Tab stop', async () => {
  const long = { ...CHARGE, metadata: { line_items: items(40) } };
  const page = await ctx.open(linkTo(long, 'charge', { terminal_pay: { hold: true } }), { width: 900, height: 620 });
  await waitHeld(page, 'terminal_pay');
  await page.waitForSelector('.more-below');
  assert.equal(await page.$eval('.more-below', (e) => e.textContent.trim()), 'More lines below ↓');
  // Tab from the panel's Cancel reaches the list (the page's controls cycle).
  await page.evaluate(() => document.querySelector('.items').focus());
  const before = await page.$eval('.items', (e) => ({ tab: e.tabIndex, label: e.getAttribute('aria-label') }));
  assert.deepEqual(before, { tab: 0, label: 'Items of the charge' });
  await page.keyboard.press('End');
  await page.waitForFunction(() => {
    const list = document.querySelector('.items');
    return list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
  });
  await page.waitForFunction(() => !document.querySelector('.more-below'));
  await page.close();

  const short = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { hold: true } }), { width: 1366, height: 768 });
  await waitHeld(short, 'terminal_pay');
  await short.waitForSelector('.items li');
  assert.deepEqual(await short.$eval('.items', (e) => ({ tab: e.hasAttribute('tabindex'), more: !!document.querySelector('.more-below') })),
    { tab: false, more: false });
  await short.close();
});
