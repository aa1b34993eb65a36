// The charge flow: fetch the charge, take the payment on the terminal and
// record the sale with the billing service.
import { html } from '../html.js';
import { client } from '../client.js';
import { deriveUserReference, errorText, paymentTerms, termsOf } from '../format.js';
import { t } from '../lang.js';
import {
  CloseOrClosing, closeFlow, ErrorPanel, isRecord, StatusPanel, textOf, UnavailablePanel,
} from './panel.js';
import { ReceiptSummary } from './receipt.js';
import { useFlow } from './flow.js';

function refuse(status) {
  if (status === 'PAID') return t.charge.alreadyPaid;
  if (status !== 'PENDING') return t.charge.notPending;
  return '';
}

async function pay(charge, show) {
  const { method, installments } = paymentTerms(termsOf(charge));
  show({ name: 'terminal' });
  let outcome;
  try {
    outcome = await client.pay(charge.id, charge.amount, deriveUserReference(charge), method,
      installments);
  } catch (rejection) {
    show({ name: 'error', message: errorText(rejection) });
    return;
  }
  const answer = isRecord(outcome) ? outcome : {};
  if (answer.outcome === 'denied') {
    show({ name: 'error', message: t.charge.denied(textOf(answer.message)) });
    return;
  }
  if (answer.outcome === 'failed') {
    const message = textOf(answer.message);
    show({ name: 'error', message: answer.in_doubt === true ? t.charge.inDoubt(message)
      : t.charge.failed(message) });
    return;
  }
  // Approved (now, or found by the shell from an earlier attempt): the shell
  // records it in billing from its journal, and retries by itself if billing
  // fails now.
  show({ name: 'confirming', outcome: answer });
  try {
    await client.recordSale(charge.id);
    show({ name: 'approved', outcome: answer });
  } catch (rejection) {
    show({ name: 'approved', outcome: answer, billingError: errorText(rejection) });
  }
}

function Step({ id, step, retry, done }) {
  const close = () => closeFlow(done);
  switch (step.name) {
    case 'loading':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.preparing} />`;
    case 'terminal':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.present}>
        <button type="button" class="ghost"
          onClick=${() => client.cancelPayment(id).catch(() => {})}>${t.actions.cancel}</button>
      <//>`;
    case 'confirming':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.confirming} />`;
    case 'approved': {
      const result = isRecord(step.outcome.result) ? step.outcome.result : {};
      const brand = textOf(result.card_brand);
      const failed = step.billingError !== undefined;
      const text = failed ? t.charge.billingFailed(step.billingError) : t.charge.receipt;
      return html`<${StatusPanel} tone="ok" heading=${t.charge.approved}>
        ${step.outcome.recovered === true && html`<div class="banner">${t.charge.recovered}</div>`}
        <p class="muted">${brand ? `${brand} · ` : ''}${text}</p>
        <${CloseOrClosing} failed=${failed} close=${close} />
      <//>`;
    }
    case 'unavailable':
      return html`<${UnavailablePanel} message=${step.message} close=${close} />`;
    default:
      return html`<${ErrorPanel} heading=${t.charge.error} message=${step.message} close=${close}
        retry=${retry} />`;
  }
}

export function ChargeFlow({ id, info, openPicker, done }) {
  const { step, charge, retry } = useFlow({
    id, info, openPicker, done,
    finalStep: 'approved',
    texts: { refuse, pickTerminal: t.charge.pickTerminal },
    run: pay,
  });
  const terms = charge ? paymentTerms(termsOf(charge)) : undefined;
  return html`<div class="screen split">
    <${ReceiptSummary} charge=${charge} terms=${terms} />
    <${Step} id=${id} step=${step} retry=${retry} done=${done} />
  </div>`;
}
