// The shell of the real program: window, second launch, page bridge, window
// commands, tray. Run: TARVO_POS_BIN=... node --test tests/e2e/shell.test.js
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Env, pixelDifference, waitFor } from './harness.js';

const mainWindow = async (app) => waitFor(async () => (await app.windows({ onlyVisible: false }))
  .find((w) => w.name === 'Tarvo Billing POS' && w.width >= 900), { what: 'the main window' });

// No tray host on this display: the program must work without one.
describe('first start, no session, no tray host', () => {
  let env;
  let app;
  before(async () => {
    env = await Env.create({ language: 'en_US', ownDisplay: true });
    app = await env.launch();
  });
  after(async () => { await env?.close(); });

  test('shows the window on the page, with the start registrations made', async () => {
    await waitFor(() => app.mainWindowShown(), { what: 'the window to show' });
    await waitFor(async () => (await app.visibility()) === 'visible', { what: 'a visible page' });
    assert.equal(await app.page.evaluate(() => location.href.startsWith('tarvo://app/')), true);
    const win = await mainWindow(app);
    assert.deepEqual([win.width, win.height], [1180, 780]);
    const data = env.dirs.XDG_DATA_HOME;
    const config = env.dirs.XDG_CONFIG_HOME;
    assert.ok(fs.existsSync(path.join(config, 'autostart', 'br.com.tarvo.billingpos.desktop')));
    assert.match(fs.readFileSync(path.join(data, 'applications', 'br.com.tarvo.billingpos.desktop'),
      'utf8'), /x-scheme-handler\/tarvo-billing/);
    await env.screenshot('shell-first-start');
  });

  test('bridge: app_info and update_settings round-trip, errors reach the page as text', async () => {
    const info = await app.call('app_info');
    assert.deepEqual(Object.keys(info), ['user', 'settings', 'sdk_supported', 'connected']);
    assert.equal(info.user, null);
    const saved = await app.call('update_settings',
      { patch: { org_id: 'org-42', mode: 'dev', com_port: '  rfcomm0 ' } });
    assert.deepEqual(saved, { org_id: 'org-42', mode: 'dev', com_port: 'rfcomm0' });
    assert.deepEqual((await app.call('app_info')).settings, saved);
    const file = path.join(env.dirs.XDG_DATA_HOME, 'br.com.tarvo.billingpos', 'settings.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), saved);
    assert.equal(await app.page.evaluate(() => window.__tarvo.getVersion()), '0.1.0');
    // A name differing only in case is no command; the rejection is a string.
    await assert.rejects(app.call('App_Info'), (e) => /App_Info/.test(e.message));
    await assert.rejects(app.call('set_window_fullscreen', { on: 'yes' }), (e) => /on/.test(e.message));
  });

  test('toggle_maximize answers true, then false', async () => {
    assert.equal(await app.call('toggle_maximize'), true);
    assert.equal(await app.call('toggle_maximize'), false);
  });

  test('hide_window sends "window-fullscreen" false and hides; a second launch brings it back',
    async () => {
      await app.clearEvents();
      assert.equal(await app.call('set_window_fullscreen', { on: true }), null);
      assert.equal(await app.call('hide_window'), null);
      await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window to hide' });
      const events = (await app.events()).filter((e) => e.name === 'window-fullscreen');
      assert.deepEqual(events.map((e) => e.payload), [true, false]);

      const second = await env.run([]);
      assert.equal(second.status, 0, second.stderr);
      await waitFor(() => app.mainWindowShown(), { what: 'the window to come back' });
      assert.equal(app.child.running, true);
    });

  test('close and minimise requests hide the window; the process lives', async () => {
    for (const action of ['close', 'minimize']) {
      await waitFor(() => app.mainWindowShown(), { what: 'a shown window' });
      const win = await mainWindow(app);
      await env.windowManagerAction(action, win.id);
      await waitFor(async () => !(await app.mainWindowShown()), { what: `${action} to hide it` });
      assert.equal(app.child.running, true);
      assert.equal((await app.call('app_info')).user, null);
      assert.equal((await env.run([])).status, 0);
    }
    await waitFor(() => app.mainWindowShown(), { what: 'the window shown again' });
  });

  test('a tray host that starts later gets the icon', async () => {
    await env.startTrayHost();
    const icon = await app.trayIcon();
    await app.call('hide_window');
    await waitFor(async () => !(await app.mainWindowShown()), { what: 'hidden' });
    await app.clickTray(1);
    await waitFor(() => app.mainWindowShown(), { what: 'shown from the late tray icon' });
    assert.ok(icon.width > 0);
  });
});

// The tray menu, read back by drawing the expected menu with the same
// toolkit, fonts and style and comparing pixels with a capture of the menu
// the program opened. The other language's drawing must differ.
const menus = {
  pt_BR: ['Abrir', 'Escolher maquininha\u2026', 'Sair da conta\u2026', 'Hoje neste caixa\u2026',
    '-', 'Encerrar Tarvo Billing POS'],
  en_US: ['Open', 'Choose card terminal\u2026', 'Sign out\u2026', 'Today at this counter\u2026',
    '-', 'Quit Tarvo Billing POS'],
};

for (const [language, items] of Object.entries(menus)) {
  describe(`tray (${language})`, () => {
    let env;
    let app;
    before(async () => {
      env = await Env.create({ tray: true, language, ownDisplay: true });
      app = await env.launch();
      await waitFor(() => app.mainWindowShown(), { what: 'the window' });
    });
    after(async () => { await env?.close(); });

    test('the menu reads in the language of the user', async () => {
      const menu = await app.openTrayMenu();
      await env.xdotool(['mousemove', '0', '500']);  // nothing highlighted
      // Drawn without the highlight once the menu's owner has handled the
      // move and the repaint it posted: it answers pings sent after them.
      await env.pingWindow(menu.id);
      const shot = await env.captureWindow(menu.id, `tray-menu-${language}`);
      await env.xdotool(['key', 'Escape']);
      const other = language === 'pt_BR' ? 'en_US' : 'pt_BR';
      const expected = await env.renderMenu(`tray-menu-${language}-expected`, items);
      const wrong = await env.renderMenu(`tray-menu-${language}-other`, menus[other]);
      // ASCII dots instead of the ellipsis character are a different menu too.
      const dots = await env.renderMenu(`tray-menu-${language}-dots`,
        items.map((t) => t.replace('\u2026', '...')));
      assert.equal(await pixelDifference(shot, expected), 0);
      assert.notEqual(await pixelDifference(shot, wrong), 0);
      assert.notEqual(await pixelDifference(shot, dots), 0);
    });

    if (language === 'en_US') {
      test('left click shows the hidden window; menu items show it and send their events',
        async () => {
          await app.call('hide_window');
          await waitFor(async () => !(await app.mainWindowShown()), { what: 'hidden' });
          await app.clickTray(1);
          await waitFor(() => app.mainWindowShown(), { what: 'shown by a left click' });

          for (const [position, event] of [[2, 'tray-terminal'], [3, 'tray-logout'],
            [4, 'tray-today']]) {
            await app.call('hide_window');
            await waitFor(async () => !(await app.mainWindowShown()), { what: 'hidden' });
            await app.clearEvents();
            await app.openTrayMenu();
            await app.chooseTrayItem(position);
            const got = await app.waitForEvent(event);
            assert.equal(got.payload, null);
            await waitFor(() => app.mainWindowShown(), { what: `shown by ${event}` });
          }
          await env.screenshot('tray-after-items');
        });
    }

    test('quit through the menu ends the program with status 0', async () => {
      const { status, signal } = await app.quitThroughTray();
      assert.equal(signal, null);
      assert.equal(status, 0);
      // The web engine's helper processes go with it.
      await waitFor(async () => (await app.processGroup()).length === 0,
        { what: 'the engine processes to end' });
    });
  });
}

describe('single instance', () => {
  let env;
  before(async () => { env = await Env.create({ ownDisplay: true }); });
  after(async () => { await env?.close(); });

  test('two launches at once: one runs, the other hands over and ends with 0', async () => {
    const a = await env.launch({ waitForPage: false });
    const b = await env.launch({ waitForPage: false });
    const first = await Promise.race([a.exited.then(() => a), b.exited.then(() => b)]);
    const survivor = first === a ? b : a;
    assert.deepEqual(await first.exited, { status: 0, signal: null });
    await survivor.attach();
    assert.equal(survivor.child.running, true);
    await waitFor(() => survivor.mainWindowShown(), { what: 'the window' });
  });

  test('after a crash, the next launch starts a new instance', async () => {
    const running = env.apps.find((app) => app.child.running);
    process.kill(-running.pid, 'SIGKILL');
    await running.exited;
    const next = await env.launch();
    assert.equal(next.child.running, true);
    assert.equal((await env.run([])).status, 0);
  });
});

test('a start-up step that fails ends the program with its error and a non-zero status',
  async () => {
    const env = await Env.create({ ownDisplay: true });
    try {
      // The scheme registration has to write below the data home, which here
      // runs through a regular file.
      const blocker = path.join(env.root, 'not-a-folder');
      fs.writeFileSync(blocker, '');
      const result = await env.run([], { env: { XDG_DATA_HOME: path.join(blocker, 'share') } });
      assert.notEqual(result.status, 0);
      assert.match(result.stderr, /\S/);
      // Nothing stays behind holding the single-instance lock.
      const next = await env.launch();
      await waitFor(() => next.mainWindowShown(), { what: 'the window of a normal start' });
    } finally {
      await env.close();
    }
  });
