// The sale journal held by another program, against the real program: a
// passing fault stops the money only while it lasts, and never costs a
// second sale.
//   (a) the whole journal held by another process (SQLite's exclusive lock)
//       across a start, with a sale of the charge left in doubt: the
//       payment's reads fail and it is refused before the terminal is asked;
//       released, the same link finds the earlier sale (no second sale) and
//       the next link is paid, without a restart
//   (b) the journal's writes held by another process while the program runs
//       (a write under way): the link is refused before the terminal is
//       asked; released, the next link goes on
// Each time the problem is shown as passing, with no acknowledgement
// offered, and it ends once the journal works. The other process is the
// sqlite3 command-line program in a child this test controls. The terminal's
// ledger is then held against billing's records (ledger-check.js); a table of
// the results goes to tests/artifacts/e2e/journal-faults-matrix.txt.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Env, artifactsDir, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';
import { checkLedger, ledgerMark, pendingCharge } from './ledger-check.js';
import { Counter, link } from './counter.js';

const appId = 'br.com.tarvo.billingpos';
const charge = (id, reference, amount) => pendingCharge(id, reference, amount, `Held ${id}`);

const texts = {
  failed: 'Payment not completed',
  cancelled: 'Payment cancelled',
  doubt: 'Check the card terminal',
  error: "Couldn't charge",
  approved: 'Payment approved',
  alreadyPaid: 'This charge is already paid.',
};
const ends = Object.values(texts);

// Another program holding the journal: the sqlite3 shell running `sql`,
// held until release() (its transaction then ends and it quits).
async function holdJournal(database, sql) {
  const child = spawn('sqlite3', ['-batch', database], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  child.stdin.write(`${sql}\nSELECT 'held';\n`);
  await waitFor(() => out.includes('held') || err, { what: 'the other program to hold the journal' });
  assert.equal(err, '', `sqlite3: ${err}`);
  return {
    release: async () => {
      child.stdin.end('ROLLBACK;\n.quit\n');
      await exited;
    },
    stop: () => { try { child.kill('SIGKILL'); } catch {} },
  };
}

test('journal faults: a passing hold stops the money only while it lasts',
  { timeout: 600000 }, async (t) => {
    const env = await Env.create({ tray: true, language: 'en_US' });
    const started = [];
    const results = [];
    const holders = [];
    let app;
    let view;
    try {
      const { service, terminal } = await startStandIns(env, started);
      // A lost answer is given up on in under a second.
      env.options.env = { ...env.options.env, TARVO_SIM_RESULT_WAIT_MS: '900' };
      const database = path.join(env.dirs.XDG_DATA_HOME, appId, 'sales-journal.db');
      const launch = async () => {
        app = await env.launch();
        view = new PageView(app);
      };
      const kill = async () => {
        process.kill(-app.pid, 'SIGKILL');
        await app.exited;
        await app.detach();
      };
      const hold = async (sql) => {
        const holder = await holdJournal(database, sql);
        holders.push(holder);
        return holder;
      };
      await launch();

      const counter = new Counter({ env, service, terminal, program: () => ({ app, view }),
        ends, approved: texts.approved });
      const { open, outcome, toIdle, addCharges, billingReaches, payThroughLink, salesOf } = counter;
      const asked = async () => (await terminal.requests())
        .filter((r) => r.kind === 'PAY' || r.kind === 'RFND');
      // The problem as the idle panel gets it: passing, nothing to acknowledge.
      const passingProblem = async () => {
        const { journal_problem: problem } = await app.call('money_status');
        assert.ok(problem, 'money_status names the problem');
        assert.equal(problem.kind, 'passing');
        assert.equal(problem.acknowledge, false);
        assert.ok(!problem.text.includes('sales-journal'), problem.text);
        return problem;
      };
      const settled = () => counter.settled({ problemGone: true });

      const faultCase = (name, body) => t.test(name, async () => {
        const row = { name, outcome: 'failed' };
        results.push(row);
        counter.startCase();
        try {
          await terminal.line(true);
          await terminal.scenario('approve');
          await toIdle();
          await terminal.clearRequests();
          const since = await ledgerMark(terminal, service);
          row.shown = await body();
          await settled();
          Object.assign(row, await checkLedger(name, { terminal, service }, { since }),
            { outcome: 'ok' });
        } catch (error) {
          row.why = error.message.split('\n')[0];
          await env.screenshot(`journal-faults-failed-${results.length}`).catch(() => {});
          throw error;
        } finally {
          for (const h of holders.splice(0)) h.stop();
        }
      });

      await t.test('set-up: signed in, organisation and terminal chosen', counter.setUp);

      await faultCase('the journal held by another process during a payment\'s reads, then released',
        async () => {
          const [id, next] = ['jf_held', 'jf_held_next'];
          await addCharges(charge(id, 'JFHELD', 8100), charge(next, 'JFNEXT', 8200));
          // The sale is made, its answer lost with the line: in doubt.
          await terminal.scenario('line-drop');
          await open(link('charge', id));
          assert.equal((await outcome('the payment in doubt')).heading, texts.doubt);
          await toIdle();
          await terminal.line(true);
          await terminal.scenario('approve');
          // The program stops; another program takes the whole journal and
          // holds it past the start's patience.
          await kill();
          const holder = await hold('PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; '
            + "INSERT INTO meta VALUES ('held', '1');");
          await launch();
          await view.until((s) => s.idle, 'the idle panel after the start');
          await terminal.clearRequests();
          await open(link('charge', id));
          const refused = await outcome('the payment while the journal is held', 90000);
          assert.equal(refused.heading, texts.error, JSON.stringify(refused));
          assert.deepEqual(await asked(), [], 'the terminal was asked while the journal was held');
          await passingProblem();
          await toIdle();

          await holder.release();
          // The same link: the earlier sale is found, never made again.
          await open(link('charge', id));
          const again = await outcome('the same link after the release');
          await toIdle();
          assert.ok([texts.approved, texts.alreadyPaid].includes(again.heading),
            JSON.stringify(again));
          assert.equal((await salesOf('JFHELD')).length, 1, 'charged once');
          await billingReaches(id, 'PAID');
          // The next link is paid, without a restart.
          await payThroughLink(next);
          assert.equal((await salesOf('JFNEXT')).length, 1);
          return `${refused.heading}, then ${again.heading}; the next link paid`;
        });

      await faultCase('a locked database at a link, then released', async () => {
        const [id, next] = ['jf_locked', 'jf_locked_next'];
        await addCharges(charge(id, 'JFLOCK', 8300), charge(next, 'JFLOCKN', 8400));
        // A write under way in another program: reads go on, writes wait.
        const holder = await hold("BEGIN IMMEDIATE; INSERT INTO meta VALUES ('held', '1');");
        await open(link('charge', id));
        const refused = await outcome('the link while the journal is locked');
        assert.equal(refused.heading, texts.error, JSON.stringify(refused));
        assert.deepEqual(await asked(), [], 'the terminal was asked while the journal was locked');
        await passingProblem();
        // Nothing was set aside: acknowledging changes nothing.
        assert.equal((await app.call('acknowledge_journal_problem')).journal_problem?.kind,
          'passing');
        await toIdle();

        await holder.release();
        await payThroughLink(next);
        await payThroughLink(id);
        assert.equal((await salesOf('JFLOCKN')).length, 1);
        assert.equal((await salesOf('JFLOCK')).length, 1);
        return `${refused.heading}, then the next link and the same link paid`;
      });
    } finally {
      for (const h of holders) h.stop();
      fs.mkdirSync(artifactsDir, { recursive: true });
      const table = ['| case | outcome | shown | sales so far | refunds so far | why |',
        '|---|---|---|---|---|---|',
        ...results.map((r) => `| ${r.name} | ${r.outcome} | ${r.shown ?? ''} | ${r.sales ?? ''} ` +
          `| ${r.refunds ?? ''} | ${(r.why ?? '').replaceAll('|', '/')} |`)].join('\n');
      fs.writeFileSync(path.join(artifactsDir, 'journal-faults-matrix.txt'), `${table}\n`);
      console.log(table);
      await env.close();
      for (const s of started.reverse()) await s.stop();
    }
  });
