// Figures of the program while a payment waits for the customer (no
// pass/fail): app_info round trips through the bridge while terminal_pay
// holds the terminal, and the time from cancel_terminal to the end of that
// payment, both against the simulated terminal (a customer who never comes).
// Prints tab-separated rows: measure, value, unit, target.
// Run: TARVO_POS_BIN=build/bin/tarvo-pos node bench/paying-bench.js
import { Env, waitFor } from '../tests/e2e/harness.js';
import { startStandIns } from '../tests/e2e/stand-ins.js';

const calls = Number(process.env.TARVO_BENCH_CALLS ?? 300);
const rounds = Number(process.env.TARVO_BENCH_ROUNDS ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

const env = await Env.create({ ownDisplay: true, language: 'en_US' });
const started = [];
try {
  const { terminal } = await startStandIns(env, started, { scenario: 'no-answer' });
  const app = await env.launch();
  await app.call('update_settings', { patch: { com_port: terminal.port } });
  await app.call('connect_terminal');

  const during = [];
  const cancels = [];
  for (let round = 0; round < rounds; round += 1) {
    const chargeId = `bench_${round}`;
    await app.page.evaluate((id) => {
      window.__benchPay = { done: false, id };
      window.__tarvo.invoke('terminal_pay', {
        chargeId: id, amount: 1000, userReference: 'BENCH', method: 'credit', installments: 1,
      }).then((v) => { window.__benchPay = { done: true, value: v }; },
        (e) => { window.__benchPay = { done: true, error: String(e) }; });
    }, chargeId);
    await sleep(1500);  // the terminal has taken the request and waits for the card
    if (await app.page.evaluate(() => window.__benchPay.done)) {
      throw new Error(`the payment ended early: ${JSON.stringify(
        await app.page.evaluate(() => window.__benchPay))}`);
    }
    during.push(...await app.page.evaluate(async (n) => {
      const out = [];
      for (let i = 0; i < n; i += 1) {
        const t = performance.now();
        await window.__tarvo.invoke('app_info');
        out.push(performance.now() - t);
      }
      return out;
    }, calls));
    const seconds = await app.page.evaluate(async () => {
      const t = performance.now();
      await window.__tarvo.invoke('cancel_terminal', { chargeId: window.__benchPay.id });
      while (!window.__benchPay.done) await new Promise((r) => setTimeout(r, 5));
      return (performance.now() - t) / 1000;
    });
    cancels.push(seconds);
    await waitFor(() => app.page.evaluate(() => window.__benchPay.done), { what: 'the end' });
  }
  const rows = [
    [`app_info while a payment waits p50 (${during.length} calls)`,
      quantile(during, 0.5).toFixed(2), 'ms', '<= 5'],
    ['app_info while a payment waits p99', quantile(during, 0.99).toFixed(2), 'ms', ''],
    [`cancel_terminal to end of payment, program (max of ${rounds})`,
      Math.max(...cancels).toFixed(3), 's', '<= 1.2'],
  ];
  for (const r of rows) console.log(r.join('\t'));
} finally {
  await env.close();
  for (const s of started.reverse()) await s.stop();
}
