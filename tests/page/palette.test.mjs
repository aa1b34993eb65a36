// What the palette must achieve, read from the page's real computed styles
// (not a pinned list of colours): the outcome sides stay apart for everyone
// (approved, declined and cancelled at least ΔE76 20 from each other in
// CIELAB, as seen normally and with deuteranopia and protanopia simulated by
// the Machado 2009 matrices at full severity in linear RGB), and every text
// drawn on a side (heading, sentences, the small code and hint, the slip's
// labels, the version in the corner) has WCAG contrast 4.5:1 or more on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { APPROVED, CHARGE, linkTo } from './support/charges.mjs';
import { contrast, DEFICIENCIES, deltaE, parseRgb } from './support/colour.mjs';
import { useBrowser, waitText } from './support/harness.mjs';

const ctx = useBrowser();
const MIN_DISTANCE = 20;
const MIN_CONTRAST = 4.5;
const SLIP = { ...APPROVED, result: { ...APPROVED.result, holder: '4411', date: '14/12/2026',
  time: '10:42:07', transaction_code: 'A1B2C3D4', host_nsu: '000123456789' } };
const TIMEOUT = 'Communication with the card terminal failed (timeout). TEMPO ESGOTADO';
const OUTCOMES = {
  approved: [{ terminal_pay: { value: SLIP }, record_sale: { error: 'Erro 500' } }, 'Payment approved'],
  declined: [{ terminal_pay: { value: { outcome: 'denied', code: -1004, message: 'SALDO INSUFICIENTE' } } },
    'Payment declined'],
  cancelled: [{ terminal_pay: { value: { outcome: 'failed', code: -1, message: TIMEOUT, cancelled: true } } },
    'Payment cancelled'],
  failed: [{ terminal_pay: { value: { outcome: 'failed', code: -1019, message: TIMEOUT } } },
    'Payment not completed'],
  doubt: [{ terminal_pay: { value: { outcome: 'failed', code: -1019, message: TIMEOUT, in_doubt: true } } },
    'Check the card terminal'],
};
const APART = [['approved', 'declined'], ['approved', 'cancelled'], ['declined', 'cancelled']];

// The side's colour and the colour of every text on it.
async function side(name) {
  const [over, heading] = OUTCOMES[name];
  const page = await ctx.open(linkTo(CHARGE, 'charge', over), { width: 1366, height: 768 });
  await waitText(page, '.reader h1', heading);
  const look = await page.evaluate(() => {
    const section = document.querySelector('.split .reader');
    const texts = [...section.querySelectorAll('h1, p, dt, dd, .hint, .code')]
      .filter((e) => e.textContent.trim() !== '' && !e.closest('.banner'))
      .map((e) => ({ what: `${e.tagName.toLowerCase()}.${e.className}`, color: getComputedStyle(e).color }));
    const version = document.querySelector('.corner-version');
    const box = version.getBoundingClientRect();
    const under = document.elementsFromPoint(box.left + 2, box.top + box.height / 2)
      .find((e) => e.matches('section.reader'));
    return { background: getComputedStyle(section).backgroundColor, texts,
      version: { color: getComputedStyle(version).color, onSide: under === section } };
  });
  await page.close();
  return look;
}

test('outcome sides are apart in lightness and hue, also with red-green colour blindness', async () => {
  const sides = {};
  for (const name of Object.keys(OUTCOMES)) sides[name] = await side(name);
  const report = [];
  for (const deficiency of [undefined, ...DEFICIENCIES]) {
    const distances = APART.map(([a, b]) =>
      deltaE(parseRgb(sides[a].background), parseRgb(sides[b].background), deficiency));
    const mean = distances.reduce((x, y) => x + y, 0) / distances.length;
    report.push(`${deficiency ?? 'normal'}: ${distances.map((d) => d.toFixed(1)).join(' / ')} (mean ${mean.toFixed(1)})`);
    APART.forEach(([a, b], i) => assert.ok(distances[i] >= MIN_DISTANCE,
      `${a} against ${b} ${deficiency ?? 'normal'}: ΔE76 ${distances[i].toFixed(1)}`));
  }
  console.log(`# ΔE76 approved/declined, approved/cancelled, declined/cancelled — ${report.join('; ')}`);

  for (const [name, look] of Object.entries(sides)) {
    const ground = parseRgb(look.background);
    assert.ok(look.texts.length >= 2, `${name}: texts found on the side`);
    for (const text of look.texts) {
      const ratio = contrast(parseRgb(text.color), ground);
      assert.ok(ratio >= MIN_CONTRAST, `${name} ${text.what}: ${ratio.toFixed(2)}:1`);
    }
    assert.ok(look.version.onSide, `${name}: the version lies on the side`);
    const version = contrast(parseRgb(look.version.color), ground);
    assert.ok(version >= MIN_CONTRAST, `${name} corner version: ${version.toFixed(2)}:1`);
  }
});
