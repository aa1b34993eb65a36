// What the money suites do at the counter, in one place: a link opened by a
// second launch, a flow's end awaited, the way back to the idle panel,
// charges added to billing and followed there, a payment through the page,
// the terminal's sales of a reference, the set-up every such suite begins
// with, and the wait for a case's charges to settle.
//
// The program may be started again by a case (a kill, other waits), so the
// counter asks `program()` for the running { app, view } each time.
import assert from 'node:assert/strict';
import { waitFor } from './harness.js';

export const link = (action, id) => `tarvo-billing://${action}/${id}?org=org_demo&mode=dev`;

export class Counter {
  // `ends`: the headings a flow ends on; `approved`: the approved payment's.
  constructor({ env, service, terminal, program, ends, approved }) {
    Object.assign(this, { env, service, terminal, program, ends, approved });
    this.caseCharges = new Set();  // the charges of the running case
    // Each action stands alone too (const { open, toIdle } = counter).
    for (const name of ['setUp', 'open', 'outcome', 'toIdle', 'addCharges', 'billingReaches',
      'payThroughLink', 'salesOf', 'settled']) this[name] = this[name].bind(this);
  }

  get app() { return this.program().app; }
  get view() { return this.program().view; }

  // A new case: none of its charges added yet.
  startCase() { this.caseCharges = new Set(); }

  // Signed in, the demo organisation and the terminal chosen and connected.
  async setUp() {
    await this.view.until((s) => s.login, 'the sign-in screen');
    await this.view.press('Sign in with Tarvo');
    await this.view.until((s) => s.idle, 'the idle panel');
    await this.app.call('update_settings',
      { patch: { org_id: 'org_demo', mode: 'dev', com_port: this.terminal.port } });
    await this.app.call('connect_terminal');
  }

  // A second launch with `address`, handed over to the running program.
  async open(address) {
    const run = await this.env.run([address]);
    assert.equal(run.status, 0, run.stderr);
  }

  // The flow's end: a snapshot whose heading is one of `ends`.
  outcome(what, timeout) {
    return this.view.until((s) => this.ends.includes(s.heading), what,
      timeout ? { timeout } : undefined);
  }

  // Back to the idle panel: an approval closes itself, a stop waits for the
  // operator's Close.
  async toIdle() {
    const { app, view } = this.program();
    const closable = () => app.page.evaluate(() => [...document
      .querySelectorAll('section.reader button')].some((b) => b.textContent.trim() === 'Close'));
    await waitFor(async () => (await view.snapshot()).idle || await closable(),
      { what: 'the idle panel or a flow to close' });
    if (!(await view.snapshot()).idle) await view.press('Close');
    await view.until((s) => s.idle, 'the idle panel');
  }

  async addCharges(...charges) {
    for (const c of charges) {
      await this.service.control('POST', 'charges', c);
      this.caseCharges.add(c.id);
    }
  }

  // The charge as billing has it, once it reached `status`.
  billingReaches(id, status, timeout = 30000) {
    return waitFor(async () => {
      const c = await this.service.charge(id);
      return c.status === status ? c : null;
    }, { what: `${id} ${status} in billing`, timeout });
  }

  // A payment through the page that the terminal approves, recorded.
  async payThroughLink(id) {
    await this.open(link('charge', id));
    assert.equal((await this.outcome(`${id} paid`)).heading, this.approved);
    await this.toIdle();
    return this.billingReaches(id, 'PAID');
  }

  async salesOf(reference) {
    return (await this.terminal.ledger()).sales.filter((s) => s.reference === reference);
  }

  // Nothing running and nothing of the case's charges open in the journal;
  // with `problemGone`, no journal problem either.
  settled({ problemGone = false } = {}) {
    return waitFor(async () => {
      const status = await this.app.call('money_status');
      return status.busy === null && (!problemGone || status.journal_problem === null)
        && !status.open.some((e) => this.caseCharges.has(e.charge_id));
    }, { what: problemGone ? 'the journal to settle, its problem gone' : 'the journal to settle',
      timeout: 30000 });
  }
}
