// The sign-out confirmation and the terminal picker own the keyboard while
// open: focus on opening, Escape as their close action, Tab and Shift+Tab
// kept inside. Real key presses in the engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signedIn } from './support/fake-bridge.mjs';
import { CHARGE, linkTo } from './support/charges.mjs';
import { calls, emit, useBrowser, waitCalls, waitText } from './support/harness.mjs';

const ctx = useBrowser();

// What has the focus: the dialog heading it sits in and its name.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  if (!e || e === document.body) return 'nothing';
  const name = e.getAttribute('aria-label') || e.textContent.trim() || e.tagName;
  const dialog = e.closest('.dialog');
  return dialog ? `${dialog.querySelector('h3').textContent}: ${name}` : name;
});

// The focus after each of n presses of Tab (or Shift+Tab).
async function tabs(page, n, shift = false) {
  const seen = [];
  for (let i = 0; i < n; i += 1) {
    if (shift) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (shift) await page.keyboard.up('Shift');
    seen.push(await focused(page));
  }
  return seen;
}

const overlays = (page) => page.$$eval('.overlay h3', (list) => list.map((h) => h.textContent));

test('sign-out over a failed charge: focus, Tab kept inside, Escape cancels without leaving full screen', async () => {
  const page = await ctx.open(linkTo(CHARGE, 'charge', { terminal_pay: { error: 'Terminal ocupado' } }));
  await waitText(page, '.reader h1', "Couldn't charge");
  await page.$$eval('.reader .actions button', (list) =>
    list.find((b) => b.textContent.trim() === 'Try again').focus());
  await emit(page, 'window-fullscreen', true);
  await page.waitForFunction(() => !document.querySelector('.titlebar'));

  await emit(page, 'tray-logout');
  await waitText(page, '.dialog h3', 'Sign out?');
  assert.equal(await focused(page), 'Sign out?: Cancel', 'the dialog takes the focus');
  assert.deepEqual(await tabs(page, 3),
    ['Sign out?: Sign out', 'Sign out?: Cancel', 'Sign out?: Sign out']);
  assert.deepEqual(await tabs(page, 3, true),
    ['Sign out?: Cancel', 'Sign out?: Sign out', 'Sign out?: Cancel']);

  // A view under the veil that focuses itself loses the focus again.
  await page.$$eval('.reader .actions button', (list) => list[list.length - 1].focus());
  assert.equal(await focused(page), 'Sign out?: Cancel');

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'));
  assert.equal(await focused(page), 'Try again', 'the focus goes back where it was');
  assert.deepEqual(await calls(page, 'logout'), []);
  assert.deepEqual(await calls(page, 'set_window_fullscreen'), [], 'Escape only closed the dialog');

  await page.keyboard.press('Escape');
  await waitCalls(page, 'set_window_fullscreen', 1);
  assert.deepEqual(await calls(page, 'set_window_fullscreen'), [{ on: false }]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('terminal picker: focus on the selector, Tab skips a disabled button, Escape closes like Close', async () => {
  const page = await ctx.open(signedIn());
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  await emit(page, 'tray-terminal');
  await waitText(page, '.dialog option', 'Moderninha');
  assert.equal(await focused(page), 'Card terminal: Card terminal');
  assert.deepEqual(await tabs(page, 4), [
    'Card terminal: Refresh list', 'Card terminal: Close', 'Card terminal: Connect',
    'Card terminal: Card terminal',
  ]);
  assert.deepEqual(await tabs(page, 2, true), ['Card terminal: Connect', 'Card terminal: Close']);

  await page.select('.dialog select', '');
  assert.equal(await page.$eval('.dialog .primary', (b) => b.disabled), true);
  assert.deepEqual(await tabs(page, 1), ['Card terminal: Card terminal'], 'past Close to the start');
  assert.deepEqual(await tabs(page, 1, true), ['Card terminal: Close'], 'back past the disabled one');

  const infos = (await calls(page, 'app_info')).length;
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'));
  await waitCalls(page, 'app_info', infos + 1);
  assert.deepEqual(await calls(page, 'set_window_fullscreen'), []);
  await page.close();
});

test('picker over the sign-out dialog: the top one owns the keys, Escape closes one at a time', async () => {
  const page = await ctx.open(signedIn());
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  await emit(page, 'tray-terminal');
  await waitText(page, '.dialog h3', 'Card terminal');
  await emit(page, 'tray-logout');
  await waitText(page, '.dialog h3', 'Sign out?');
  assert.deepEqual(await overlays(page), ['Sign out?', 'Card terminal'], 'the picker is drawn on top');
  assert.equal(await focused(page), 'Card terminal: Card terminal', 'the one beneath took nothing');
  const cycle = await tabs(page, 5);
  assert.ok(cycle.every((f) => f.startsWith('Card terminal: ')), cycle.join(' | '));

  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelectorAll('.overlay').length === 1);
  assert.deepEqual(await overlays(page), ['Sign out?']);
  assert.equal(await focused(page), 'Sign out?: Cancel', 'the focus moves to the one beneath');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('.overlay'));
  assert.deepEqual(await calls(page, 'logout'), []);
  await page.close();
});
