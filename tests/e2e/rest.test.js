// The page's rest while the window is hidden, and the terminal connected
// while a link's charge is fetched, against the real program, the billing
// stand-in and the simulated terminal:
//   - a page left hidden at rest is discarded (its process ends), and the
//     link that wakes it opens, is paid once and recorded once;
//   - a page that runs a flow is neither frozen nor discarded, however long
//     the window stays hidden;
//   - a refused charge connects the terminal and asks it for no payment;
//   - a terminal that cannot be reached gives the page the same text as an
//     explicit connection, after one attempt only.
// The debugging client is detached while the page rests: the engine freezes
// no page that has one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Env, runCommand, waitFor } from './harness.js';
import { PageView } from './page-view.js';
import { startStandIns } from './stand-ins.js';

const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;
const charge = (id, reference, amount, status = 'PENDING') => ({
  id, status, amount, currency: 'brl', description: `Rest ${id}`, item: { name: `Item ${id}` },
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The page's rest, shortened for the test: frozen this long after the window
// hid, discarded this long after that.
const freezeAfterMs = 500;
const discardAfterMs = 1000;

// The page's renderer processes: the program's engine forks them from its
// zygotes, so they are the zygotes' children.
async function renderers(app) {
  const ps = await runCommand('ps', ['-o', 'pid=,ppid=,args=', '-g', String(app.pid)]);
  const rows = ps.stdout.trim().split('\n').map((l) => l.trim().split(/\s+/));
  const zygotes = new Set(rows.filter(([, ppid, ...args]) => Number(ppid) === app.pid &&
    args.some((a) => a === '--type=zygote')).map(([pid]) => pid));
  return rows.filter(([, ppid]) => zygotes.has(ppid)).map(([pid]) => Number(pid));
}

// Marks the page's document, so a later look can tell whether it was frozen
// or replaced meanwhile.
const markDocument = (app) => app.page.evaluate(() => {
  window.__restMark = 'kept';
  window.__froze = false;
  document.addEventListener('freeze', () => { window.__froze = true; });
});

test('the page at rest and the terminal connected ahead', { timeout: 300000 }, async (t) => {
  const env = await Env.create({ tray: true, language: 'en_US' });
  const started = [];
  let app;
  try {
    const { service, terminal } = await startStandIns(env, started);
    env.options.env = { ...env.options.env, TARVO_POS_FREEZE_AFTER_MS: String(freezeAfterMs),
      TARVO_POS_DISCARD_AFTER_MS: String(discardAfterMs) };
    app = await env.launch();
    let view = new PageView(app);
    const open = async (address) => {
      const run = await env.run([address]);
      assert.equal(run.status, 0, run.stderr);
    };
    const addCharge = (c) => service.control('POST', 'charges', c);
    const heading = (text) => view.until((s) => s.heading === text, text);
    // Reattached after the page slept: a discarded page is a new document.
    const reattach = async () => {
      await app.attach();
      view = new PageView(app);
    };

    await t.test('set-up: signed in, terminal chosen but not connected', async () => {
      await view.until((s) => s.login, 'the sign-in screen');
      await view.press('Sign in with Tarvo');
      await view.until((s) => s.idle, 'the idle panel');
      await app.call('update_settings',
        { patch: { org_id: 'org_demo', mode: 'dev', com_port: terminal.port } });
    });

    await t.test('a discarded page takes the link that woke it', async () => {
      await addCharge(charge('rest_paid_once', 'RESTPAY1', 2300));
      const before = await renderers(app);
      assert.equal(before.length, 1, 'one page process while shown');
      await markDocument(app);
      await app.call('hide_window');
      await app.detach();
      await waitFor(async () => (await renderers(app)).length === 0,
        { what: 'the hidden page at rest to be discarded', timeout: 30000 });

      await terminal.clearRequests();
      await open(link('charge', 'rest_paid_once'));
      await reattach();
      assert.equal(await app.page.evaluate(() => window.__restMark ?? 'new document'),
        'new document');
      await heading('Payment approved');
      assert.match((await view.snapshot()).receipt, /23[.,]00/);
      await waitFor(async () => (await service.charge('rest_paid_once')).status === 'PAID',
        { what: 'the sale recorded' });
      const records = (await service.records()).filter((r) => r.charge === 'rest_paid_once');
      assert.equal(records.length, 1, 'recorded once');
      const sales = (await terminal.ledger()).sales.filter((s) => s.reference === 'RESTPAY1');
      assert.equal(sales.length, 1, 'charged once');
      const kinds = (await terminal.requests()).map((r) => r.kind);
      assert.equal(kinds.filter((k) => k === 'PAY').length, 1, kinds.join(' '));
      await app.waitForEvent('window-fullscreen');
    });

    await t.test('a page that runs a flow is neither frozen nor discarded', async () => {
      await view.until((s) => s.idle, 'back to idle after the sale');
      await addCharge(charge('rest_in_flow', 'RESTFLOW', 1500));
      await terminal.scenario('slow');
      await terminal.delay(60000);
      await open(link('charge', 'rest_in_flow'));
      await heading('Tap or insert the card');
      const page = await renderers(app);
      await markDocument(app);
      // The operator hides the window while the customer still has the card.
      await app.call('hide_window');
      await app.detach();
      // What is not to happen would follow the program's timers: the window
      // stays hidden three times as long as a page at rest takes to be
      // discarded (the first test shows that it is, with these delays), and
      // the program's event loop has turned since (it answered pings sent
      // after that time), so any timer of the rest was due and has run.
      await sleep(3 * (freezeAfterMs + discardAfterMs));
      await app.loopTurned();
      assert.deepEqual(await renderers(app), page, 'the page process kept');
      await reattach();
      assert.deepEqual(await app.page.evaluate(() => [window.__restMark, window.__froze]),
        ['kept', false]);
      assert.equal((await view.snapshot()).heading, 'Tap or insert the card');
      assert.equal((await app.call('money_status')).busy?.on_terminal, true);
      await view.press('Cancel');
      await heading('Payment cancelled');
      await terminal.scenario('approve');
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
    });

    await t.test('a refused charge connects the terminal and asks no payment', async () => {
      // Choosing the port again lets the terminal go: not connected.
      await app.call('update_settings', { patch: { com_port: terminal.port } });
      await addCharge(charge('rest_refused', 'RESTPAID', 900, 'PAID'));
      await service.delayChargeFetch('rest_refused', 5000);
      await terminal.clearRequests();
      const refused = (s) => s.muted === 'This charge is already paid.' ||
        s.hint === 'This charge is already paid.' ||
        (s.heading && /already paid/.test(JSON.stringify(s)));
      await open(link('charge', 'rest_refused'));
      // Both seen from here, in order: the terminal's greeting read first,
      // then the page still without the refusal, so the greeting came before
      // the charge was in.
      let last;
      let greeted = false;
      await waitFor(async () => {
        greeted = (await terminal.requests()).some((r) => r.kind === 'HELO');
        last = await view.snapshot();
        return greeted || refused(last);
      }, { what: () => `the terminal's greeting (page: ${JSON.stringify(last)})` });
      assert.ok(greeted && !refused(last), 'the terminal was not greeted while the charge ' +
        `was fetched (greeted: ${greeted}; page: ${JSON.stringify(last)})`);
      await view.until(refused, 'the refusal');
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
      // The flow is over: the terminal was asked for no payment in it.
      assert.deepEqual((await terminal.requests()).filter((r) => r.kind === 'PAY'), []);
    });

    await t.test('an unreachable terminal: the same text, one attempt', async () => {
      // A greeting answered after the SDK has given up on it.
      await terminal.greeting(6000);
      await app.call('update_settings', { patch: { com_port: terminal.port } });
      const direct = await app.call('connect_terminal').then(() => null, (e) => e.message);
      assert.ok(direct, 'a terminal that does not answer cannot be connected');
      await app.call('update_settings', { patch: { com_port: terminal.port } });
      await addCharge(charge('rest_unreachable', 'RESTDOWN', 700));
      // The late answer to the first greeting goes out before the next one
      // is asked, where it could pass for that one's.
      await waitFor(async () => (await terminal.pendingAnswers()) === 0,
        { what: 'the late answer to the first greeting', timeout: 30000 });
      await terminal.clearRequests();
      await open(link('charge', 'rest_unreachable'));
      const shown = await heading("Couldn't charge");
      assert.ok(JSON.stringify(shown).includes(direct), `${JSON.stringify(shown)} shows "${direct}"`);
      const kinds = (await terminal.requests()).map((r) => r.kind);
      assert.deepEqual(kinds, ['HELO'], 'one connection attempt, no payment');
      await terminal.greeting(0);
      await view.press('Close');
      await view.until((s) => s.idle, 'the idle panel');
    });
  } finally {
    await env.close();
    for (const s of started.reverse()) await s.stop();
  }
});
