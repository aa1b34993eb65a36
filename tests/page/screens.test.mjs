// Sign-in, idle, terminal picker, sign-out, title bar and link intake, in
// Debian's chromium against the scripted fake of the shell's bridge.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { signedIn } from './support/fake-bridge.mjs';
import {
  calls, clickText, emit, release, setAnswer, texts, useBrowser, waitCalls, waitHeld, waitText,
} from './support/harness.mjs';

const ctx = useBrowser();
const SIGNED_OUT = { user: null, settings: { org_id: '', mode: 'prod', com_port: '' },
  sdk_supported: true, connected: false };

test('sign-in waits for the browser, shows a failure and signs in on a second try', async () => {
  const page = await ctx.open(signedIn({ app_info: { value: SIGNED_OUT }, login: { hold: true } }));
  await clickText(page, '.site-btn.solid', 'Sign in with Tarvo');
  await waitText(page, '.site-btn.solid', 'Continue in the browser…');
  assert.equal(await page.$eval('.site-btn.solid', (b) => b.disabled), true);
  assert.deepEqual(await texts(page, '.site-btn.outline'), ['Try again']);

  await waitHeld(page, 'login');
  await release(page, 'login', { error: 'Sign-in timed out.' });
  await waitText(page, '.login-error', 'Sign-in timed out.');
  assert.equal(await page.$eval('.site-btn.solid', (b) => b.disabled), false);
  assert.deepEqual(await texts(page, '.site-btn.outline'), []);

  await setAnswer(page, 'app_info', signedIn().app_info);
  await clickText(page, '.site-btn.solid', 'Sign in with Tarvo');
  await waitHeld(page, 'login');
  assert.equal(await page.$('.login-error'), null, 'a new attempt clears the error');
  await release(page, 'login', { value: { name: 'Ana', email: 'a@b' } });
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the retry button of a waiting sign-in reloads the page', async () => {
  const page = await ctx.open(signedIn({ app_info: { value: SIGNED_OUT }, login: { hold: true } }));
  await clickText(page, '.site-btn.solid', 'Sign in with Tarvo');
  await Promise.all([page.waitForNavigation(), clickText(page, '.site-btn.outline', 'Try again')]);
  await waitText(page, '.site-btn.solid', 'Sign in with Tarvo');
  assert.deepEqual(await calls(page, 'login'), [], 'a fresh page has made no call yet');
  await page.close();
});

test('idle corner names the configured device and shows the connected dot', async () => {
  const cases = [
    { settings: { com_port: 'COM7' }, connected: true, label: 'Moderninha', dot: 'dot on' },
    { settings: { com_port: 'COM3' }, connected: false, label: 'COM3', dot: 'dot' },
    { settings: { com_port: '' }, connected: false, label: 'No card terminal', dot: 'dot' },
  ];
  for (const c of cases) {
    const info = { ...signedIn().app_info.value, ...c };
    const page = await ctx.open(signedIn({ app_info: { value: info } }));
    await waitText(page, '.corner-terminal span:last-child', c.label);
    assert.equal(await page.$eval('.corner-terminal .dot', (d) => d.className), c.dot);
    assert.equal(await page.$eval('.corner-version', (e) => e.textContent), 'Tarvo Billing POS - 0.1.0');
    await page.close();
  }
});

test('picker lists ports, keeps an unlisted configured port first and connects', async () => {
  const info = { ...signedIn().app_info.value, settings: { org_id: 'o', mode: 'prod', com_port: 'COM9' } };
  const ports = [
    { name: 'COM7', label: 'COM7 — Moderninha (Bluetooth)', device: 'Moderninha' },
    { name: 'COM3', label: 'COM3 · serial port', device: null },
  ];
  const page = await ctx.open(signedIn({
    app_info: { value: info },
    list_ports: { value: ports },
    connect_terminal: { hold: true },
  }));
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  await emit(page, 'tray-terminal');
  await waitText(page, '.dialog option', 'Moderninha');
  const options = await page.$$eval('.dialog option', (list) => list.map((o) => [o.value, o.text]));
  assert.deepEqual(options, [
    ['', 'Choose the card terminal'], ['COM9', 'COM9'], ['COM7', 'Moderninha'],
    ['COM3', 'COM3 · serial port'],
  ]);
  assert.equal(await page.$eval('.dialog select', (s) => s.value), 'COM9');
  const connect = () => page.$eval('.dialog .primary', (b) => b.disabled);

  await page.select('.dialog select', '');
  assert.equal(await connect(), true, 'nothing chosen');
  await page.select('.dialog select', 'COM7');
  assert.equal(await connect(), false);

  await page.click('.dialog .primary');
  await waitText(page, '.dialog .banner', 'Connecting…');
  assert.equal(await page.$eval('.dialog .banner', (b) => b.className), 'banner');
  assert.equal(await connect(), true, 'busy');
  await waitHeld(page, 'connect_terminal');
  assert.deepEqual(await calls(page, 'update_settings'), [{ patch: { com_port: 'COM7' } }]);
  await release(page, 'connect_terminal', { value: '1.2.3' });
  // A sentence; the terminal's software small below it, for support.
  await waitText(page, '.dialog .banner.ok .detail', 'Card terminal software: PlugPag 1.2.3');
  assert.equal(await page.$eval('.dialog .banner.ok', (b) => b.firstChild.textContent.trim()),
    'Card terminal connected.');
  assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Close',
    'the keyboard waited on Close while Connect was busy');

  const failures = [
    { key: 'connect_terminal', answer: { error: 'Porta COM7 ocupada' }, connects: 2 },
    { key: 'update_settings', answer: { error: 'Permission denied' }, connects: 2 },
  ];
  for (const f of failures) {
    await setAnswer(page, f.key, f.answer);
    await page.click('.dialog .primary');
    await waitText(page, '.dialog .banner.error .detail', f.answer.error);
    assert.equal(await page.$eval('.dialog .banner.error', (b) => b.firstChild.textContent.trim()),
      "Couldn't connect the card terminal.");
    await page.waitForFunction(() => document.activeElement.textContent.trim() === 'Connect');
    assert.equal((await calls(page, 'connect_terminal')).length, f.connects);
    assert.ok(await page.$('.overlay'), 'the picker stays open');
  }

  const infos = (await calls(page, 'app_info')).length;
  await clickText(page, '.dialog .ghost', 'Close');
  await waitCalls(page, 'app_info', infos + 1);
  assert.equal(await page.$('.overlay'), null);
  await page.close();
});

test('sign-out dialog under the picker, and signing out returns to sign-in', async () => {
  const page = await ctx.open(signedIn({ logout: { value: null } }));
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  await emit(page, 'tray-terminal');
  await waitText(page, '.dialog h3', 'Card terminal');
  await emit(page, 'tray-logout');
  await waitText(page, '.dialog h3', 'Sign out?');
  const top = await page.evaluate(() => {
    const overlays = [...document.querySelectorAll('.overlay')];
    const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
    return { count: overlays.length, top: hit.closest('.dialog')?.querySelector('h3').textContent };
  });
  assert.deepEqual(top, { count: 2, top: 'Card terminal' });

  await clickText(page, '.dialog .ghost', 'Close');
  await setAnswer(page, 'app_info', { value: SIGNED_OUT });
  await clickText(page, '.dialog .primary', 'Sign out');
  await waitText(page, '.site-btn.solid', 'Sign in with Tarvo');
  assert.equal((await calls(page, 'logout')).length, 1);
  await page.close();
});

test('title bar: drag, one maximise toggle per double click, full-screen keys', async () => {
  const page = await ctx.open(signedIn({ toggle_maximize: [{ value: true }, { value: false }] }));
  await waitText(page, '.reader.idle h1', 'Waiting for a charge');
  const labels = () => page.$$eval('.titlebar button', (b) => b.map((x) => x.getAttribute('aria-label')));
  assert.deepEqual(await labels(), ['Minimize', 'Maximize', 'Close']);

  await page.mouse.click(300, 18, { count: 2 });
  await waitCalls(page, 'toggle_maximize', 1);
  await page.waitForFunction(() =>
    document.querySelectorAll('.titlebar button')[1].getAttribute('aria-label') === 'Restore');
  assert.equal((await calls(page, 'toggle_maximize')).length, 1);
  assert.equal((await calls(page, 'startDragging')).length, 0, 'clicks alone never drag');

  await page.mouse.move(300, 18);
  await page.mouse.down();
  await page.mouse.move(340, 30, { steps: 3 });
  await page.mouse.up();
  assert.equal((await calls(page, 'startDragging')).length, 1);

  await page.mouse.click(830, 18, { count: 2 }); // double click on the maximise button
  await waitCalls(page, 'toggle_maximize', 3);
  assert.equal((await calls(page, 'toggle_maximize')).length, 3, 'two clicks, no bar toggle');

  await page.keyboard.press('Escape');
  await page.keyboard.press('F11');
  await waitCalls(page, 'set_window_fullscreen', 1);
  assert.deepEqual(await calls(page, 'set_window_fullscreen'), [{ on: true }]);
  assert.ok(await page.$('.titlebar'), 'the flag changes only with the event');
  await emit(page, 'window-fullscreen', true);
  await page.waitForFunction(() => !document.querySelector('.titlebar'));
  await page.keyboard.press('Escape');
  await page.keyboard.press('F11');
  await waitCalls(page, 'set_window_fullscreen', 3);
  assert.deepEqual(await calls(page, 'set_window_fullscreen'), [{ on: true }, { on: false }, { on: false }]);
  await emit(page, 'window-fullscreen', false);
  await page.waitForSelector('.titlebar');

  await page.click('.titlebar .close');
  await waitCalls(page, 'hide_window', 1);
  await page.close();
});

test('link intake leaves the organisation and mode to the shell and shows them before the charge', async () => {
  const cases = [
    { link: { org_id: 'org_2', mode: 'dev' }, rereads: true },
    { link: { org_id: 'org_1', mode: null }, rereads: false },
    { link: { org_id: '', mode: 'prod' }, rereads: false },
    { link: { org_id: 'org_3', mode: null }, rereads: true },
  ];
  for (const c of cases) {
    const link = { action: 'charge', id: 'ch_1', ...c.link };
    const page = await ctx.open(signedIn({
      take_charge_link: [{ value: link }, { value: null }],
      'billing GET /charges/ch_1': { hold: true },
    }));
    await waitHeld(page, 'billing GET /charges/ch_1');
    assert.deepEqual(await calls(page, 'update_settings'), [], JSON.stringify(c.link));
    assert.equal((await calls(page, 'app_info')).length > 1, c.rereads, JSON.stringify(c.link));
    await page.close();
  }
});
