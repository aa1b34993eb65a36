// Charges as the billing service stand-in would answer them, and the
// scenario of a charge link opening one.
import { signedIn } from './fake-bridge.mjs';

export const CHARGE = {
  id: 'ch_01HZX-9K2P7Q4R8',
  status: 'PENDING',
  amount: 10000,
  currency: 'brl',
  description: 'Corte e barba',
  item: { name: 'Corte' },
  customer: { name: 'Ana Souza', email: 'ana@loja.com.br' },
  tap_to_pay: { type: 'credit', installments: 3 },
  metadata: {
    line_items: [
      { title: 'Corte', amount: 6000, quantity: 1 },
      { title: 'Barba', amount: 2000, quantity: 2, description: 'com toalha quente' },
      { title: 'Café', amount: 0, quantity: 3 },
    ],
  },
};

export const APPROVED = {
  outcome: 'approved',
  result: { transaction_code: 'TX1', card_brand: 'VISA', host_nsu: '1' },
};

// A scenario in which a link for this charge arrives at start-up.
export function linkTo(charge, action = 'charge', overrides = {}) {
  const path = `/charges/${charge.id}`;
  return signedIn({
    take_charge_link: [{ value: { action, id: charge.id, org_id: null, mode: null } }, { value: null }],
    [`billing GET ${path}`]: { value: charge },
    ...overrides,
  });
}
