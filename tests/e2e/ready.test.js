// The program gets ready without freezing, and runs once per data folder.
//
// A journal held by another program at start (the sqlite3 tool with an
// exclusive lock, as a backup or a database browser would hold it): the
// window answers a command round trip meanwhile, the idle panel says calmly
// that the program is getting ready, and a payment that comes in waits for
// the journal instead of failing; once the lock goes it is charged once and
// recorded.
//
// Two programs on one data folder with different runtime folders (another
// session, another XDG_RUNTIME_DIR): the second cannot reach the first's
// hand-over, says that another copy runs (standard error; a dialog with a
// display) and ends; the first's payment on the terminal goes on, and the
// simulated terminal sees no other connection.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Env, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const appId = 'br.com.tarvo.billingpos';
const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;
const charge = (id, reference, amount) => ({
  id, status: 'PENDING', amount, currency: 'brl', description: `Ready ${id}`,
  item: { name: `Item ${id}` },
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});
const texts = {
  present: 'Tap or insert the card',
  approved: 'Payment approved',
  gettingReady: 'Getting ready: opening the sale journal. A charge that comes in now waits for it.',
  anotherCopy: 'Another copy of Tarvo Billing POS is already open with this data folder. ' +
    'Use the one that is open; this one did not start.',
};

// The sqlite3 tool holding the database exclusively until release().
async function holdDatabase(file) {
  const proc = spawn('sqlite3', [file], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  proc.stdin.write('PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n' +
    'SELECT count(*) FROM entries;\n.print held\n');
  await waitFor(() => {
    if (proc.exitCode !== null) throw new Error(`sqlite3 ended: ${out}`);
    return /^held$/m.test(out);
  }, { timeout: 30000, what: 'the sqlite3 tool to hold the journal' });
  return {
    holding: () => proc.exitCode === null,
    release: async () => {
      proc.stdin.end('ROLLBACK;\n.quit\n');
      await exited;
    },
  };
}

test('ready: the journal starts off the window\'s thread; one program per data folder',
  { timeout: 600000 }, async (t) => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    let app;
    let view;
    try {
      const { service, terminal } = await startStandIns(env, started);
      const journalFile = path.join(env.dirs.XDG_DATA_HOME, appId, 'sales-journal.db');
      const launch = async () => {
        app = await env.launch();
        view = new PageView(app);
        return app;
      };
      const open = async (address) => {
        const run = await env.run([address]);
        assert.equal(run.status, 0, run.stderr);
      };
      const heading = (text) => view.until((s) => s.heading === text, text);
      const gettingReady = () => app.page.evaluate(
        () => document.querySelector('.getting-ready')?.textContent ?? null);
      const paid = (id) => waitFor(async () => (await service.charge(id)).status === 'PAID',
        { what: `${id} recorded in billing` });
      const salesOf = async (reference) => (await terminal.ledger()).sales
        .filter((s) => s.reference === reference).length;

      await t.test('set-up: signed in, a first payment makes the journal', async () => {
        await launch();
        await view.until((s) => s.login, 'the sign-in screen');
        await view.press('Sign in with Tarvo');
        await view.until((s) => s.idle, 'the idle panel');
        await app.call('update_settings',
          { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
        await service.control('POST', 'charges', charge('rd_first', 'READY1', 1000));
        await open(link('charge', 'rd_first'));
        await heading(texts.approved);
        await paid('rd_first');
        assert.ok(fs.existsSync(journalFile));
        await app.call('hide_window');
        assert.deepEqual(await app.quitThroughTray(), { status: 0, signal: null });
        await app.detach();
      });

      await t.test('a journal held at start: the window answers, the page is getting ready, ' +
        'and a payment waits for the journal', async () => {
        const holder = await holdDatabase(journalFile);
        try {
          await launch();
          // A round trip through the window's thread while the journal is held.
          const info = await app.call('app_info');
          assert.equal(typeof info.user, 'object');
          assert.notEqual(info.user, null);
          await waitFor(async () => (await gettingReady()) === texts.gettingReady,
            { what: 'the getting-ready line' });
          const early = await app.call('money_status');
          assert.equal(early.getting_ready, true);
          assert.equal(early.journal_problem, null);
          await env.screenshot('ready-getting-ready');

          // A charge that comes in now: the card prompt shows, the terminal is
          // not asked while the journal is held.
          await service.control('POST', 'charges', charge('rd_wait', 'READY2', 2000));
          await terminal.clearRequests();
          await open(link('charge', 'rd_wait'));
          await heading(texts.present);
          assert.ok(holder.holding(), 'the journal was let go too early for the case');
          assert.deepEqual((await terminal.requests()).filter((r) => r.kind === 'PAY'), []);
          assert.equal((await app.call('money_status')).getting_ready, true);
        } finally {
          await holder.release();
        }
        await heading(texts.approved);
        await paid('rd_wait');
        assert.equal(await salesOf('READY2'), 1);
        const status = await app.call('money_status');
        assert.equal(status.getting_ready, undefined);
        assert.equal(status.journal_problem, null);
        // The approved flow closes by itself.
        await view.until((s) => s.idle, 'the idle panel');
        assert.equal(await gettingReady(), null);
      });

      await t.test('a second program on the same data folder from another runtime folder ' +
        'says another copy runs and leaves the payment alone', async () => {
        await service.control('POST', 'charges', charge('rd_live', 'READY3', 3000));
        await terminal.scenario('slow');
        await terminal.delay(6000);
        await terminal.clearRequests();
        await open(link('charge', 'rd_live'));
        await heading(texts.present);
        await waitFor(async () => (await terminal.requests()).some((r) => r.kind === 'PAY'),
          { what: 'the payment on the terminal' });
        await terminal.clearRequests();
        await app.clearEvents();

        const otherRuntime = (name) => {
          const dir = path.join(env.root, name);
          fs.mkdirSync(dir, { mode: 0o700 });
          fs.chmodSync(dir, 0o700);
          return dir;
        };
        // No display: the text on standard error only.
        const headless = await env.run([link('charge', 'rd_other')],
          { env: { XDG_RUNTIME_DIR: otherRuntime('runtime-2'), DISPLAY: '' } });
        assert.equal(headless.status, 1, headless.stderr);
        assert.equal(headless.stderr.trim(), texts.anotherCopy);

        // The first program's payment goes on; the terminal saw no other
        // connection, and the link of the second never reached the first.
        await heading(texts.approved);
        await paid('rd_live');
        assert.equal(await salesOf('READY3'), 1);
        assert.deepEqual((await terminal.requests()).filter((r) => r.kind === 'HELO'), []);
        assert.deepEqual((await app.events()).filter((e) => e.name === 'charge-link'), []);
        await terminal.scenario('approve');
      });
    } finally {
      await env.close();
      for (const part of started.reverse()) await part.stop();
    }
  });
