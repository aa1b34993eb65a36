// The installed program under Xvfb with fresh home folders: it registers
// itself as the tarvo-billing handler at start, so xdg-open (no desktop
// session: the mimeapps default) hands a charge link to a second launch,
// which passes it to the running program's page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Env, runCommand, waitFor } from '../e2e/harness.js';

const link = 'tarvo-billing://charge/ch_pkg_1?org=org_pkg&mode=dev';

test('xdg-open reaches the installed, running program', async () => {
  const env = await Env.create({ ownDisplay: true, language: 'en_US' });
  try {
    const app = await env.launch();
    const handler = path.join(env.dirs.XDG_DATA_HOME, 'applications',
      'br.com.tarvo.billingpos.desktop');
    await waitFor(() => fs.existsSync(handler), { what: 'the per-user handler registration' });
    const vars = env.programEnv();
    const query = await runCommand('xdg-mime', ['query', 'default',
      'x-scheme-handler/tarvo-billing'], { env: vars });
    assert.equal(query.stdout.trim(), 'br.com.tarvo.billingpos.desktop', query.stderr);

    await app.clearEvents();
    const opened = await runCommand('xdg-open', [link], { env: vars, timeout: 120000 });
    assert.equal(opened.status, 0, opened.stderr);
    await app.waitForEvent('charge-link', { timeout: 120000 });
    await waitFor(async () => {
      const { settings } = await app.call('app_info');
      return settings.org_id === 'org_pkg' && settings.mode === 'dev';
    }, { what: 'the link\'s organisation in the settings' });
    await env.screenshot('package-xdg-open');
    assert.ok(app.child.running);
  } finally {
    await env.close();
  }
});
