// Charge links reach the running program: through a second launch (handled
// twice, as the URL-scheme pass and the second-launch handler both see a lone
// link) and at a cold start. The page takes each link and stores its
// organisation and mode; the window is shown and put in full screen (seen
// through "window-fullscreen": under a bare Xvfb no window manager resizes it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env, waitFor } from './harness.js';

const count = async (app, name, payload) =>
  (await app.events()).filter((e) => e.name === name &&
    (payload === undefined || JSON.stringify(e.payload) === JSON.stringify(payload))).length;

async function settingsBecome(app, org, mode) {
  return waitFor(async () => {
    const { settings } = await app.call('app_info');
    return settings.org_id === org && settings.mode === mode;
  }, { what: `settings org_id=${org} mode=${mode}` });
}

test('a lone charge link on a second launch reaches the page twice, in full screen', async () => {
  const env = await Env.create({ language: 'en_US' });
  try {
    const app = await env.launch();
    await app.clearEvents();
    const run = await env.run(['tarvo-billing://charge/ch_demo_1?org=org+7&mode=dev']);
    assert.equal(run.status, 0, run.stderr);
    await waitFor(async () => (await count(app, 'charge-link', null)) === 2,
      { what: 'two charge-link events' });
    await waitFor(async () => (await count(app, 'window-fullscreen', true)) === 2,
      { what: 'two window-fullscreen events' });
    await settingsBecome(app, 'org 7', 'dev');
    assert.ok(await app.mainWindowShown());
  } finally {
    await env.close();
  }
});

test('a charge link that starts the program is handed over once it runs', async () => {
  const env = await Env.create({ language: 'en_US' });
  try {
    const app = await env.launch({ args: ['tarvo-billing://refund/ch_9?org=org_demo&mode=prod'] });
    await settingsBecome(app, 'org_demo', 'prod');
    // Not a link: nothing new reaches the page, the window only comes forward.
    await app.clearEvents();
    const run = await env.run(['--flag', 'tarvo-billing://Charge/x']);
    assert.equal(run.status, 0, run.stderr);
    const again = await env.run(['tarvo-billing://charge/ch_10?org=org_b&mode=dev']);
    assert.equal(again.status, 0, again.stderr);
    await settingsBecome(app, 'org_b', 'dev');
    // Second launches are handled in order: the first added no event.
    assert.equal(await count(app, 'charge-link'), 2);
    await waitFor(async () => (await count(app, 'window-fullscreen', true)) === 2,
      { what: 'full screen for the later link' });
    assert.equal(await count(app, 'window-fullscreen'), 2);
  } finally {
    await env.close();
  }
});
