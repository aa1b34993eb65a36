// The refund flow: fetch the charge, refund the sale on the terminal and
// record the refund with the billing service.
import { html } from '../html.js';
import { client } from '../client.js';
import { errorText } from '../format.js';
import { t } from '../lang.js';
import {
  CloseOrClosing, closeFlow, ErrorPanel, StatusPanel, textOf, UnavailablePanel,
} from './panel.js';
import { ReceiptSummary } from './receipt.js';
import { useFlow } from './flow.js';

function refuse(status) {
  if (status === 'REFUNDED') return t.refund.already;
  if (status !== 'PAID') return t.refund.onlyPaid;
  return '';
}

async function refund(charge, show) {
  show({ name: 'terminal' });
  try {
    await client.refund(charge.id, textOf(charge.provider_transaction_code));
  } catch (rejection) {
    show({ name: 'error', message: errorText(rejection) });
    return;
  }
  // The shell journaled the refund and records it in billing with the
  // terminal's code (the charge id when the terminal gave none).
  show({ name: 'confirming' });
  try {
    await client.recordRefund(charge.id);
    show({ name: 'done' });
  } catch (rejection) {
    show({ name: 'done', billingError: errorText(rejection) });
  }
}

function Step({ step, retry, done }) {
  const close = () => closeFlow(done);
  switch (step.name) {
    case 'loading':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.preparing} />`;
    case 'terminal':
      return html`<${StatusPanel} tone="waiting" heading=${t.refund.follow} />`;
    case 'confirming':
      return html`<${StatusPanel} tone="waiting" heading=${t.refund.confirming} />`;
    case 'done': {
      const failed = step.billingError !== undefined;
      return html`<${StatusPanel} tone="ok" heading=${t.refund.done}>
        <p class="muted">${failed ? t.refund.billingFailed(step.billingError) : t.refund.back}</p>
        <${CloseOrClosing} failed=${failed} close=${close} />
      <//>`;
    }
    case 'unavailable':
      return html`<${UnavailablePanel} message=${step.message} close=${close} />`;
    default:
      return html`<${ErrorPanel} heading=${t.refund.error} message=${step.message} close=${close}
        retry=${retry} />`;
  }
}

export function RefundFlow({ id, info, openPicker, done }) {
  const { step, charge, retry } = useFlow({
    id, info, openPicker, done,
    finalStep: 'done',
    texts: { refuse, pickTerminal: t.refund.pickTerminal },
    run: refund,
  });
  return html`<div class="screen split">
    <${ReceiptSummary} charge=${charge} />
    <${Step} step=${step} retry=${retry} done=${done} />
  </div>`;
}
