// The browser sign-in of the real program against the stand-in accounts
// service. The "browser" ($BROWSER) is a small script that follows the
// authorize address to the stand-in's redirect and starts the program with
// the callback address, as a system browser handing over a link would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Env, programPath } from './harness.js';

const user = { name: 'Operadora Demo', email: 'demo@tarvo.test' };
const clientSecret = 'e2e-client-secret';

function devServicePath() {
  const bin = process.env.TARVO_DEVSERVICE_BIN ??
    path.resolve(path.dirname(programPath()), '..', 'tools', 'devservice', 'tarvo-devservice');
  if (!fs.existsSync(bin)) {
    throw new Error(`stand-in service not found: ${bin} (set TARVO_DEVSERVICE_BIN)`);
  }
  return bin;
}

// Starts the stand-in on a free loopback port; stop() ends it by its id.
function startDevService() {
  return new Promise((resolve, reject) => {
    const proc = spawn(devServicePath(), ['--port', '0', '--client-secret', clientSecret],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    proc.on('error', reject);
    proc.on('exit', (status) => reject(new Error(`stand-in service ended (${status}): ${out}`)));
    proc.stdout.on('data', (d) => {
      out += d;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (match) {
        resolve({
          url: match[1],
          stop: () => new Promise((done) => {
            if (proc.exitCode !== null || proc.signalCode !== null) return done();
            proc.removeAllListeners('exit');
            proc.on('exit', () => done());
            process.kill(proc.pid, 'SIGTERM');
          }),
        });
      }
    });
  });
}

function writeBrowser(dir) {
  const file = path.join(dir, 'follow-authorize.mjs');
  fs.writeFileSync(file, `#!/usr/bin/env node
import { spawn } from 'node:child_process';
import fs from 'node:fs';
const logFile = ${JSON.stringify(path.join(dir, 'browser.log'))};
const log = (line) => fs.appendFileSync(logFile, line + '\\n');
const res = await fetch(process.argv[2], { redirect: 'manual' });
const location = res.headers.get('location');
log(\`authorize answered \${res.status}\`);
if (!location) process.exit(1);
const child = spawn(process.env.TARVO_POS_BIN, [location], { stdio: 'ignore' });
child.on('exit', (status) => log(\`second launch ended with \${status}\`));
`, { mode: 0o755 });
  return file;
}

function programEnv(service, browser) {
  return {
    TARVO_POS_ACCOUNTS_URL: service.url,
    TARVO_POS_API_URL: service.url,
    TARVO_POS_CLIENT_ID: 'tarvo-billing-pos',
    TARVO_POS_CLIENT_SECRET: clientSecret,
    TARVO_POS_BIN: programPath(),
    BROWSER: browser,
  };
}

test('login through the browser stores the session, and a restart keeps it', async () => {
  const env = await Env.create({ language: 'en_US' });
  const service = await startDevService();
  try {
    const extra = programEnv(service, writeBrowser(env.root));
    const app = await env.launch({ env: extra });
    assert.deepEqual(await app.call('login'), user);
    assert.deepEqual((await app.call('app_info')).user, user);

    const file = path.join(env.dirs.XDG_DATA_HOME, 'br.com.tarvo.billingpos', 'session.json');
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(typeof stored.access_token, 'string');
    assert.notEqual(stored.access_token, '');

    await app.detach();
    await app.child.stop();
    const again = await env.launch({ env: extra });
    assert.deepEqual((await again.call('app_info')).user, user);
  } finally {
    await env.close();
    await service.stop();
  }
});

test('a browser that cannot be started fails the login with the system text', async () => {
  const env = await Env.create({ language: 'en_US' });
  const service = await startDevService();
  try {
    const app = await env.launch({
      env: programEnv(service, path.join(env.root, 'no-such-browser')),
    });
    await assert.rejects(app.call('login'),
      { message: "Couldn't open the browser: No such file or directory" });
    assert.equal((await app.call('app_info')).user, null);
  } finally {
    await env.close();
    await service.stop();
  }
});
