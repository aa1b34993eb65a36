// The scripted stand-in for the shell's bridge, injected into the page before
// its scripts run. Answers come from a scenario: for each command (billing
// requests keyed as "billing METHOD PATH", falling back to "billing") a list
// of answers used in turn, the last one repeating. An answer is
// { value }, { error } or { hold: true } (kept pending until the test calls
// __fake.release). Every call is recorded in __fake.calls.

function install(scenario, languages) {
  Object.defineProperty(Navigator.prototype, 'languages', { get: () => languages.slice() });
  Object.defineProperty(Navigator.prototype, 'language', { get: () => languages[0] ?? '' });

  const answers = {};
  for (const [key, list] of Object.entries(scenario)) {
    answers[key] = Array.isArray(list) ? list.slice() : [list];
  }
  const listeners = {};
  const held = [];
  const fake = {
    calls: [],
    listening: listeners,
    set(key, list) {
      answers[key] = Array.isArray(list) ? list.slice() : [list];
    },
    emit(event, payload) {
      for (const handler of listeners[event] ?? []) handler(payload);
    },
    // Settle the oldest held call of this key with { value } or { error }.
    release(key, answer) {
      const index = held.findIndex((h) => h.key === key);
      if (index < 0) throw new Error(`no held call for ${key}`);
      const [call] = held.splice(index, 1);
      if ('error' in answer) call.reject(answer.error);
      else call.resolve(answer.value);
    },
    heldKeys: () => held.map((h) => h.key),
    names: () => fake.calls.map((c) => c.name),
  };

  function next(key) {
    const list = answers[key];
    if (!list || list.length === 0) return undefined;
    return list.length > 1 ? list.shift() : list[0];
  }

  function answer(key, fallback) {
    const found = next(key) ?? (fallback ? next(fallback) : undefined);
    if (!found) return Promise.reject(`no scripted answer for ${key}`);
    if (found.hold) return new Promise((resolve, reject) => held.push({ key, resolve, reject }));
    return 'error' in found ? Promise.reject(found.error) : Promise.resolve(found.value);
  }

  window.__fake = fake;
  window.__tarvo = {
    invoke(name, args = {}) {
      const copy = JSON.parse(JSON.stringify(args));
      fake.calls.push({ name, args: copy });
      if (name === 'billing') return answer(`billing ${copy.method} ${copy.path}`, 'billing');
      return answer(name);
    },
    listen(event, handler) {
      (listeners[event] ??= []).push(handler);
      return Promise.resolve(() => {
        listeners[event] = (listeners[event] ?? []).filter((h) => h !== handler);
      });
    },
    startDragging() {
      fake.calls.push({ name: 'startDragging', args: {} });
    },
    getVersion() {
      return answer('version');
    },
  };
}

// The shell's money path with nothing running and nothing open.
export const IDLE_MONEY = {
  busy: null, awaiting_recording: 0, in_doubt: 0, open: [], journal_problem: null,
};

// The answers every signed-in scenario starts from.
export function signedIn(overrides = {}) {
  const info = {
    user: { name: 'Ana Souza', email: 'ana@loja.com.br' },
    settings: { org_id: 'org_1', mode: 'prod', com_port: 'COM7' },
    sdk_supported: true,
    connected: true,
  };
  return {
    app_info: { value: info },
    take_charge_link: { value: null },
    version: { value: '0.1.0' },
    list_ports: { value: [{ name: 'COM7', label: 'COM7 — Moderninha (Bluetooth)', device: 'Moderninha' }] },
    hide_window: { value: null },
    set_window_fullscreen: { value: null },
    toggle_maximize: { value: true },
    cancel_terminal: { value: null },
    update_settings: { value: info.settings },
    money_status: { value: IDLE_MONEY },
    record_sale: { value: null },
    record_refund: { value: null },
    journal_today: { value: { entries: [], journal_problem: null } },
    ...overrides,
  };
}

export const ENGLISH = ['en-US', 'en'];
export const PORTUGUESE = ['pt-BR', 'pt'];

// A page on the static server with the fake bridge and the given languages.
export async function openPage(browser, url, scenario, options = {}) {
  const page = await browser.newPage();
  const { width = 900, height = 620, languages = ENGLISH } = options;
  await page.setViewport({ width, height });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.errors = errors;
  await page.evaluateOnNewDocument(install, scenario, languages);
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

export const calls = (page, name) =>
  page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n), name);

export const fake = (page, fn, ...args) => page.evaluate(fn, ...args);
