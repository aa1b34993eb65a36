// Fit at the minimum window size (900×620): money figures in the receipt
// summary are never cut, in either language, however long; banners in a
// status panel keep their own spacing and width.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ENGLISH, PORTUGUESE, signedIn } from './support/fake-bridge.mjs';
import { CHARGE, linkTo } from './support/charges.mjs';
import { useBrowser, waitText } from './support/harness.mjs';

const ctx = useBrowser();
const MONEY = [
  '.summary .item-amount',
  '.summary .lines > div:last-child > span:last-child',  // the instalments
  '.summary .total strong',
].join(', ');

// The digits a figure of this many centavos shows, in any language.
const digitsOf = (minor) => new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false,
}).format(minor / 100).replace(/\D/g, '');

// Every money figure of the summary: its digits, and whether its box or its
// text reaches past the summary's content box (28 px inside each side) or
// scrolls inside its own box.
function figures(page) {
  return page.$$eval(MONEY, (list) => {
    const summary = document.querySelector('.summary').getBoundingClientRect();
    const left = summary.left + 28;
    const right = summary.right - 28;
    return list.map((e) => {
      const box = e.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(e);
      const text = range.getBoundingClientRect();
      const inside = (r) => r.left >= left - 0.5 && r.right <= right + 0.5;
      return {
        text: e.textContent,
        digits: e.textContent.replace(/\D/g, ''),
        fits: inside(box) && inside(text) && e.scrollWidth <= e.clientWidth,
      };
    });
  });
}

test('money figures fit the summary column at the minimum size in both languages', async () => {
  // Up to the largest amount the shell passes on, a signed 64-bit count of
  // centavos (read by the engine as the nearest double).
  const amounts = [123456789, 12345678901, 900719925474099, 9223372036854775807];
  for (const languages of [PORTUGUESE, ENGLISH]) {
    for (const amount of amounts) {
      const charge = {
        ...CHARGE,
        amount,
        tap_to_pay: { type: 'credit', installments: 2 },
        metadata: { line_items: [
          { title: 'Um item de nome bem comprido para ocupar a coluna', amount, quantity: 1 },
          { title: 'Corte', amount: 6000, quantity: 1 },
        ] },
      };
      const page = await ctx.open(linkTo(charge, 'charge', { terminal_pay: { hold: true } }),
        { width: 900, height: 620, languages });
      await page.waitForSelector('.summary .total strong');
      const found = await figures(page);
      const label = `${languages[0]} ${amount}`;
      assert.equal(found.length, 4, label);
      for (const f of found) assert.ok(f.fits, `${label}: "${f.text}" is cut`);
      const [line, , terms, total] = found;
      assert.equal(line.digits, digitsOf(amount), label);
      assert.equal(found[1].digits, '6000', 'a short figure beside it');
      // "2x of" the share, and the first instalment's share when it carries the odd cent.
      const each = Math.floor(amount / 2);
      const first = amount - each;
      assert.equal(terms.digits, `2${digitsOf(each)}${first === each ? '' : digitsOf(first)}`,
        `${label}: "2x" and the figures`);
      assert.equal(total.digits, digitsOf(amount), label);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});

test('a banner in a status panel has 14 px above it and no width cap; muted text keeps its cap', async () => {
  const info = { ...signedIn().app_info.value, sdk_supported: false };
  const page = await ctx.open(signedIn({ app_info: { value: info } }));
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  const layout = await page.evaluate(() => {
    const banner = document.querySelector('.reader .banner.warn');
    const heading = document.querySelector('.reader h1');
    const reader = document.querySelector('.reader');
    banner.textContent = `${banner.textContent} `.repeat(3).trim();
    const style = getComputedStyle(banner);
    return {
      marginTop: style.marginTop,
      maxWidth: style.maxWidth,
      below: banner.getBoundingClientRect().top - heading.getBoundingClientRect().bottom,
      width: banner.getBoundingClientRect().width,
      room: reader.clientWidth - 64,
    };
  });
  assert.equal(layout.marginTop, '14px');
  assert.equal(layout.maxWidth, 'none');
  assert.equal(layout.below, 28, "the panel's 14 px gap and the banner's own 14 px");
  assert.ok(layout.width > 380 && layout.width <= layout.room, `a long banner is ${layout.width} px`);
  await page.close();

  // Muted text in a flow's status panel is held to 460 px (16 px text).
  const failed = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { error: 'x'.repeat(10) } }));
  await waitText(failed, '.reader h1', "Couldn't charge");
  assert.equal(await failed.$eval('.reader .muted', (e) => getComputedStyle(e).maxWidth), '460px');
  await failed.close();
});
