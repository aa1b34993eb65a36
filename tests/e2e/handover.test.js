// The hand-over socket of the real program: where it lives, who may use it,
// and that many idle or greedy peers neither starve it nor stop later
// launches. Also: the web engine's processes never see the client secret.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { Env, runCommand, waitFor } from './harness.js';

const socketName = 'br.com.tarvo.billingpos.socket';

// Opens a connection and resolves it once connected; `closed` tells when the
// program ended it.
function connect(file) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(file);
    socket.closedByPeer = false;
    socket.on('close', () => { socket.closedByPeer = true; });
    socket.on('error', () => {});
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

function message(args, cwd = '/') {
  const body = Buffer.from(JSON.stringify({ args, cwd }));
  const head = Buffer.alloc(4);
  head.writeUInt32BE(body.length);
  return Buffer.concat([head, body]);
}

test('the hand-over socket', async (t) => {
  const env = await Env.create({ tray: false });
  const secret = 'e2e-client-secret-4b1d';
  try {
    const app = await env.launch({ env: { TARVO_POS_CLIENT_SECRET: secret } });
    const file = path.join(env.dirs.XDG_RUNTIME_DIR, socketName);

    await t.test('lives in the user\'s runtime folder, owner only', () => {
      const info = fs.statSync(file);
      assert.ok(info.isSocket());
      assert.equal(info.mode & 0o077, 0, `mode ${(info.mode & 0o777).toString(8)}`);
    });

    await t.test('no engine process inherits the client secret', async () => {
      const children = (await app.processGroup()).map((l) => l.trim().split(/\s+/)[0])
        .filter((pid) => pid !== String(app.pid));
      assert.ok(children.length > 0, 'the web engine runs processes of its own');
      // A process may end between the listing and the read; the others count.
      let read = 0;
      for (const pid of children) {
        let environ;
        try { environ = fs.readFileSync(`/proc/${pid}/environ`, 'latin1'); } catch { continue; }
        assert.ok(!environ.includes(secret), `process ${pid} has the secret`);
        assert.ok(environ.includes('XDG_RUNTIME_DIR='), `process ${pid}'s environment was read`);
        read += 1;
      }
      assert.ok(read > 0, `no environment of the ${children.length} engine processes could be read`);
    });

    await t.test('many idle peers: at most 8 kept open, a second launch still served at once', async () => {
      // A descriptor limit the idle peers could exhaust without a cap.
      const open = fs.readdirSync(`/proc/${app.pid}/fd`).length;
      const max = open + 60;
      const limit = await runCommand('prlimit', ['--pid', String(app.pid), `--nofile=${max}:${max}`]);
      assert.equal(limit.status, 0, limit.stderr);
      const idle = [];
      for (let i = 0; i < 500; i += 1) {
        try { idle.push(await connect(file)); } catch { break; }
      }
      await waitFor(() => idle.filter((s) => !s.closedByPeer).length <= 8,
        { timeout: 20000, what: () => `extras closed (${idle.filter((s) => !s.closedByPeer).length} open)` });
      await app.call('hide_window');
      await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window to hide' });
      const second = await env.run([]);
      assert.equal(second.status, 0, second.stderr);
      await waitFor(() => app.mainWindowShown(), { what: 'the window shown by the second launch' });
      for (const s of idle) s.destroy();
    });

    await t.test('an oversized announcement is refused at once', async () => {
      const s = await connect(file);
      const head = Buffer.alloc(4);
      head.writeUInt32BE(0xFFFFFFF0);
      s.write(head);
      await waitFor(() => s.closedByPeer, { timeout: 5000, what: 'the greedy peer closed' });
    });

    await t.test('a peer of another user is not heard', { skip: process.getuid() !== 0 && 'needs root' },
      async () => {
        // Open the way for user nobody; the program must still refuse it.
        fs.chmodSync(env.root, 0o755);
        fs.chmodSync(env.dirs.XDG_RUNTIME_DIR, 0o755);
        fs.chmodSync(file, 0o777);
        await app.clearEvents();
        const script = `
          const s = require('net').createConnection(${JSON.stringify(file)});
          let got = 'closed';
          s.on('connect', () => s.write(Buffer.from(process.argv[1], 'hex')));
          s.on('data', () => { got = 'ack'; });
          s.on('error', (e) => { got = 'error ' + e.code; });
          s.on('close', () => { console.log(got); process.exit(0); });
          setTimeout(() => { console.log('open'); process.exit(0); }, 10000);`;
        const link = 'tarvo-billing://charge/from-another-user';
        const out = await new Promise((resolve) => {
          const child = spawn(process.execPath, ['-e', script,
            message(['/x/tarvo-pos', link]).toString('hex')],
          { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'inherit'] });
          let text = '';
          child.stdout.on('data', (d) => { text += d; });
          child.on('close', () => resolve(text.trim()));
        });
        fs.chmodSync(env.dirs.XDG_RUNTIME_DIR, 0o700);
        fs.chmodSync(env.root, 0o700);
        // Closed unanswered: seen as a close, or as a write into a closed socket.
        assert.ok(['closed', 'error EPIPE', 'error ECONNRESET'].includes(out), out);
        // Our own second launch after that (no link: signed out, a link
        // would wait for the sign-in): the program serves hand-overs in the
        // order they came, so once the window it shows is up, anything the
        // refused peer could have caused has reached the page.
        await app.call('hide_window');
        await waitFor(async () => !(await app.mainWindowShown()), { what: 'the window to hide' });
        const ours = await env.run([]);
        assert.equal(ours.status, 0, ours.stderr);
        await waitFor(() => app.mainWindowShown(), { what: 'the window shown by our launch' });
        assert.deepEqual((await app.events()).filter((e) => e.name === 'charge-link'), []);
      });

    await t.test('a listener of another user hears nothing from a second launch',
      { skip: process.getuid() !== 0 && 'needs root' }, async () => {
        // Another user's server put where ours was: made elsewhere by that
        // user, then moved into place.
        fs.chmodSync(env.root, 0o755);
        const elsewhere = fs.mkdtempSync(path.join(env.root, 'other-'));
        fs.chmodSync(elsewhere, 0o777);
        const fake = path.join(elsewhere, 's');
        // Numbers each connection it takes and says what came on it; a
        // connection's bytes are told before its close.
        const script = `
          let taken = 0;
          const server = require('net').createServer((s) => {
            const n = ++taken;
            s.on('data', (d) => { console.log('heard ' + n + ' ' + d.toString('hex')); });
            s.on('close', () => { console.log('closed ' + n); });
          });
          server.listen(${JSON.stringify(fake)}, () => console.log('ready'));
          setTimeout(() => process.exit(0), 30000);`;
        const child = spawn(process.execPath, ['-e', script],
          { uid: 65534, gid: 65534, stdio: ['ignore', 'pipe', 'inherit'] });
        let heard = '';
        child.stdout.on('data', (d) => { heard += d; });
        try {
          await waitFor(() => heard.includes('ready'), { what: 'the other user\'s server' });
          fs.renameSync(fake, file);
          const second = await env.run(['tarvo-billing://charge/secret-callback']);
          assert.notEqual(second.status, 0, 'the second launch must not report success');
          // A marker connection of ours after the launch ended: connections
          // are taken in the order they came, so once the server has heard
          // the marker and seen every connection before it closed, it has
          // heard all the launch could have sent.
          const marker = Buffer.from('marker').toString('hex');
          await new Promise((resolve, reject) => {
            const s = net.createConnection(file, () => s.end('marker'));
            s.on('close', resolve);
            s.on('error', reject);
          });
          const markerAt = () => Number(new RegExp(`^heard (\\d+) ${marker}$`, 'm').exec(heard)?.[1]);
          await waitFor(() => {
            const m = markerAt();
            if (!m) return false;
            for (let n = 1; n <= m; n += 1) {
              if (!new RegExp(`^closed ${n}$`, 'm').test(heard)) return false;
            }
            return true;
          }, { what: () => `the other user's server done with the connections (${heard})` });
          const others = heard.split('\n').filter((l) => l.startsWith('heard ') &&
            !l.endsWith(` ${marker}`));
          assert.deepEqual(others, [], `the other user received: ${heard}`);
        } finally {
          child.kill('SIGKILL');
          fs.chmodSync(env.root, 0o700);
        }
      });
  } finally {
    await env.close();
  }
});
