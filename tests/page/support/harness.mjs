// Shared set-up of the browser suites: one static server and one browser per
// test file, helpers to wait for what the page shows, and screenshots.
import { after, before } from 'node:test';
import { mkdirSync } from 'node:fs';
import { launchBrowser } from './browser.mjs';
import { startServer } from './server.mjs';
import { openPage } from './fake-bridge.mjs';

export const ARTIFACTS = new URL('../../artifacts/page/', import.meta.url);
const WAIT = { timeout: 30_000 };

export function useBrowser() {
  const ctx = {};
  before(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    ctx.server = await startServer();
    Object.assign(ctx, await launchBrowser());
  });
  after(async () => {
    if (ctx.cleanup) await ctx.cleanup();
    if (ctx.server) await ctx.server.close();
  });
  ctx.open = async (scenario, options) => openPage(ctx.browser, ctx.server.url, scenario, options);
  return ctx;
}

// Wait until an element matching selector has exactly this text.
export function waitText(page, selector, text) {
  return page.waitForFunction(
    (sel, want) => [...document.querySelectorAll(sel)].some((e) => e.textContent.trim() === want),
    WAIT,
    selector,
    text,
  );
}

// Wait until the fake bridge has recorded n calls of a command.
export function waitCalls(page, name, n = 1) {
  return page.waitForFunction(
    (cmd, count) => window.__fake.calls.filter((c) => c.name === cmd).length >= count,
    WAIT,
    name,
    n,
  );
}

// Wait until a call of this key is held by the fake bridge.
export function waitHeld(page, key) {
  return page.waitForFunction((k) => window.__fake.heldKeys().includes(k), WAIT, key);
}

export const release = (page, key, answer) =>
  page.evaluate((k, a) => window.__fake.release(k, a), key, answer);
// Emits once the page listens for the event: the page subscribes in effects
// that run after its first render, which a loaded machine can delay.
export async function emit(page, event, payload = null) {
  await page.waitForFunction((e) => (window.__fake.listening[e] ?? []).length > 0, WAIT, event);
  return page.evaluate((e, p) => window.__fake.emit(e, p), event, payload);
}
export const setAnswer = (page, key, list) =>
  page.evaluate((k, l) => window.__fake.set(k, l), key, list);
export const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);
export const texts = (page, selector) =>
  page.$$eval(selector, (list) => list.map((e) => e.textContent.trim()));

export async function clickText(page, selector, text) {
  await waitText(page, selector, text);
  await page.evaluate(
    (sel, want) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === want).click(),
    selector,
    text,
  );
}

export async function shot(page, name) {
  // Let the pulse and transitions settle on a stable frame.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: new URL(`${name}.png`, ARTIFACTS).pathname });
}

export const settle = (page) =>
  page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

// A refund link shows its question first and asks the terminal only after
// the operator's press: the press, on the question's confirm button.
export async function confirmRefund(page) {
  await page.waitForSelector('.reader .actions .primary');
  await page.$eval('.reader .actions .primary', (b) => b.click());
}
