// The refund flow: fetch the charge, refund the sale on the terminal and
// record the refund with the billing service. Its panels carry the word
// "Refund" and their own colour and glyph, so a refund is never taken for a
// charge.
import { html } from '../html.js';
import { client } from '../client.js';
import { errorText, formatMoney } from '../format.js';
import { failureCode } from '../messages.js';
import { t } from '../lang.js';
import { CloseOrClosing, closeFlow, StatusPanel, StoppedStep, textOf } from './panel.js';
import { ReceiptSummary } from './receipt.js';
import { useEscapeWhileMoving, useFlow } from './flow.js';

function refuse(status) {
  if (status === 'REFUNDED') return t.refund.already;
  if (status !== 'PAID') return t.refund.onlyPaid;
  return '';
}

// `id` is the link's, the one the charge was fetched with (client.js, chargeKey).
async function refund(id, charge, show) {
  show({ name: 'terminal' });
  try {
    await client.refund(id, textOf(charge.provider_transaction_code));
  } catch (rejection) {
    show({ name: 'error', rejection });
    return;
  }
  // The shell journaled the refund and records it in billing with the
  // terminal's code (the charge id when the terminal gave none).
  show({ name: 'confirming' });
  try {
    await client.recordRefund(id);
    show({ name: 'done' });
  } catch (rejection) {
    show({ name: 'done', billingError: errorText(rejection) });
  }
}

function Step({ step, amount, retry, reloadCharge, reload, done }) {
  const close = () => closeFlow(done);
  const tag = t.refund.tag;
  switch (step.name) {
    case 'loading':
      return html`<${StatusPanel} tone="refunding" tag=${tag} heading=${t.charge.preparing} />`;
    case 'terminal':
      return html`<${StatusPanel} tone="refunding" tag=${tag} heading=${t.refund.follow}
        amount=${amount} />`;
    case 'confirming':
      return html`<${StatusPanel} tone="refunding" tag=${tag} heading=${t.refund.confirming}
        amount=${amount} />`;
    case 'done': {
      const failed = step.billingError !== undefined;
      return html`<${StatusPanel} tone="refunded" tag=${tag} heading=${t.refund.done}>
        <p class="muted">${failed ? t.refund.billingFailed : t.refund.back}</p>
        ${failed && html`<p class="code">${t.errors.code(failureCode(step.billingError))}</p>`}
        <${CloseOrClosing} failed=${failed} close=${close} />
      <//>`;
    }
    default:
      return html`<${StoppedStep} step=${step} heading=${t.refund.error} close=${close} retry=${retry}
        reloadCharge=${reloadCharge} reload=${reload} />`;
  }
}

export function RefundFlow({ id, info, openPicker, done, reload }) {
  const { step, charge, retry, reloadCharge } = useFlow({
    id, info, openPicker, done,
    finalStep: 'done',
    texts: { refuse, pickTerminal: t.refund.pickTerminal },
    run: (loaded, show) => refund(id, loaded, show),
  });
  // A refund on the terminal cannot be cancelled from here: Escape only
  // stays in the flow.
  useEscapeWhileMoving(step.name === 'terminal' || step.name === 'confirming');
  const amount = charge
    ? { label: t.refund.amountLabel, text: formatMoney(charge.amount, charge.currency, t.locale) }
    : undefined;
  return html`<div class="screen split">
    <${ReceiptSummary} charge=${charge} />
    <${Step} step=${step} amount=${amount} retry=${retry} reloadCharge=${reloadCharge}
      reload=${reload} done=${done} />
  </div>`;
}
