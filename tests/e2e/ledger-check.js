// The money checks shared by the end-to-end cases that play faults against
// the simulated terminal and the billing stand-in: a pending charge told
// apart by its user reference, and the terminal's ledger held against
// billing's records.
import assert from 'node:assert/strict';

// A pending charge; `reference` (at most 10 characters, what the SDK takes)
// tells the charges apart in the ledger unless two share it on purpose.
export const pendingCharge = (id, reference, amount, description = `Charge ${id}`) => ({
  id, status: 'PENDING', amount, currency: 'brl', description,
  item: { name: `Item ${id}` },
  tap_to_pay: { type: 'credit', installments: 1, user_reference: reference },
});

// Where both stand-ins are now, for checkLedger's `since`.
export async function ledgerMark(terminal, service) {
  const ledger = await terminal.ledger();
  return { sales: ledger.sales.length, refunds: ledger.refunds.length,
    records: (await service.records()).length };
}

// Over what happened since `since` (a ledgerMark; all when left out): every
// sale the terminal made for a charge (not those of `keypad` references) is
// recorded once, against a charge of its reference and amount; no charge
// holds two of those sales; nothing is recorded that the terminal did not do
// (no sale of that code, no refund of that charge's sale); every refund is
// recorded once.
// Answers the ledger's counts.
export async function checkLedger(name, { terminal, service },
  { since = { sales: 0, refunds: 0, records: 0 }, keypad = new Set() } = {}) {
  const ledger = await terminal.ledger();
  const records = await service.records();
  const completes = records.filter((r) => r.kind === 'complete');
  const forCharges = ledger.sales.slice(since.sales).filter((s) => !keypad.has(s.reference));
  const salesOf = new Map();  // charge id -> the sales recorded against it
  for (const sale of forCharges) {
    const recorded = completes.filter((r) => r.code === sale.code);
    assert.equal(recorded.length, 1,
      `${name}: sale ${sale.code} (${sale.reference}) recorded ${recorded.length} times`);
    const paid = await service.charge(recorded[0].charge);
    assert.equal(paid.tap_to_pay.user_reference, sale.reference,
      `${name}: sale ${sale.code} recorded against another charge`);
    assert.equal(paid.amount, sale.amount, `${name}: amount of ${sale.code}`);
    salesOf.set(recorded[0].charge, [...(salesOf.get(recorded[0].charge) ?? []), sale.code]);
  }
  for (const [chargeId, codes] of salesOf) {
    assert.equal(codes.length, 1, `${name}: ${codes.length} approved sales for ${chargeId} ` +
      `(${codes.join(', ')})`);
  }
  // A refund is held by the sale it refunded: one whose answer was lost is
  // recorded under another code than the terminal's.
  const saleOf = (chargeId) => completes.find((r) => r.charge === chargeId)?.code;
  for (const record of records.slice(since.records)) {
    const done = record.kind === 'complete' ? ledger.sales.some((s) => s.code === record.code)
      : ledger.refunds.some((r) => r.sale === saleOf(record.charge));
    assert.ok(done, `${name}: ${record.charge} recorded (${record.kind}, ${record.code}) ` +
      'without the terminal doing it');
  }
  for (const refund of ledger.refunds.slice(since.refunds)) {
    const sold = completes.find((r) => r.code === refund.sale);
    assert.ok(sold, `${name}: refund of an unrecorded sale ${refund.sale}`);
    assert.equal(records.filter((r) => r.kind === 'refund' && r.charge === sold.charge).length,
      1, `${name}: refund of ${sold.charge} recorded once`);
  }
  return { sales: ledger.sales.length, refunds: ledger.refunds.length };
}
