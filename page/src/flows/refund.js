// The refund flow: fetch the charge, refund the sale on the terminal and
// record the refund with the billing service. Its panels carry the word
// "Refund" and their own colour and glyph, so a refund is never taken for a
// charge.
//
// A refund link can come from any web page, and a refund gives money back
// without a card: so the flow first shows the charge, the amount and the
// sale it refunds, and reaches the terminal only when the operator confirms
// with a deliberate press (a payment link needs none: the customer's card
// is its confirmation). The keyboard starts on the panel, not on the
// button, so Enter on arrival does nothing; a press of Enter or Space on the
// button counts only when the key went down after the question was shown
// (a key held since before, which repeats, never confirms). A refund the
// terminal already runs for this charge (the page was loaded again) is
// followed, not asked again; a Try again after a failure is not asked again
// either: the operator confirmed this refund already.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { html } from '../html.js';
import { chargeKey, client } from '../client.js';
import { chargeName, errorText, formatMoney } from '../format.js';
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

// Whether the shell's terminal already runs this charge's refund.
async function alreadyRunning(chargeId) {
  try {
    const status = await client.moneyStatus();
    const busy = status && status.busy;
    return Boolean(busy) && busy.action === 'refund' && busy.charge_id === chargeId;
  } catch {
    return false;
  }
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

const ACTIVATING_KEYS = new Set(['Enter', ' ']);

// Keeps the keyboard presses that may activate the confirm button honest:
// answers, inside the button's click, whether the click is a deliberate
// press. A click the keyboard did not make (pointer, touch, a screen
// reader's activation) is; one made by Enter or Space is only when that key
// went down after the question was drawn and was not a repeat.
function useDeliberatePress() {
  const state = useRef({ via: null, freshDown: new Set() });
  useLayoutEffect(() => {
    const s = state.current;
    // The click that Enter (on keydown) or Space (on keyup) makes follows in
    // the same task; the mark is gone by the next one.
    const mark = (deliberate) => {
      s.via = { deliberate };
      setTimeout(() => { s.via = null; }, 0);
    };
    const down = (e) => {
      if (!ACTIVATING_KEYS.has(e.key)) return;
      if (e.repeat) s.freshDown.delete(e.key);
      else s.freshDown.add(e.key);
      mark(!e.repeat);
    };
    const up = (e) => {
      if (!ACTIVATING_KEYS.has(e.key)) return;
      mark(s.freshDown.has(e.key));
      s.freshDown.delete(e.key);
    };
    window.addEventListener('keydown', down, true);
    window.addEventListener('keyup', up, true);
    return () => {
      window.removeEventListener('keydown', down, true);
      window.removeEventListener('keyup', up, true);
    };
  }, []);
  return () => state.current.via === null || state.current.via.deliberate;
}

function ConfirmRefund({ charge, amount, answer }) {
  const deliberate = useDeliberatePress();
  const sale = textOf(charge.provider_transaction_code).trim();
  const rows = [[t.refund.chargeLabel, chargeName(charge, charge.id, t.locale)]];
  if (sale) rows.push([t.refund.saleLabel, sale]);
  const confirm = () => {
    if (deliberate()) answer(true);
  };
  // No button is marked main: the keyboard starts on the panel.
  return html`<${StatusPanel} tone="refunding" tag=${t.refund.tag} heading=${t.refund.confirmHeading}
    amount=${amount}>
    <dl class="slip">
      ${rows.map(([label, value]) => html`<div><dt>${label}</dt><dd>${value}</dd></div>`)}
    </dl>
    <p class="muted">${t.refund.confirmText}</p>
    <div class="actions">
      <button type="button" class="ghost" onClick=${() => answer(false)}>${t.refund.dontRefund}</button>
      <button type="button" class="primary" onClick=${confirm}>${t.refund.confirm}</button>
    </div>
  <//>`;
}

function Step({ step, charge, amount, retry, reloadCharge, reload, done }) {
  const close = () => closeFlow(done);
  const tag = t.refund.tag;
  switch (step.name) {
    case 'loading':
      return html`<${StatusPanel} tone="refunding" tag=${tag} heading=${t.charge.preparing} />`;
    case 'confirm':
      return html`<${ConfirmRefund} charge=${charge} amount=${amount} answer=${step.answer} />`;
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
  const confirmed = useRef(false);
  // The operator's answer, then the refund: asked once per flow.
  const run = async (charge, show) => {
    if (!confirmed.current && !(await alreadyRunning(chargeKey(id)))) {
      const yes = await new Promise((answer) => show({ name: 'confirm', answer }));
      if (!yes) {
        closeFlow(done);
        return;
      }
    }
    confirmed.current = true;
    await refund(id, charge, show);
  };
  const { step, charge, retry, reloadCharge } = useFlow({
    id, info, openPicker, done,
    finalStep: 'done',
    texts: { refuse, pickTerminal: t.refund.pickTerminal },
    run,
  });
  // A refund on the terminal cannot be cancelled from here: Escape only
  // stays in the flow.
  useEscapeWhileMoving(step.name === 'terminal' || step.name === 'confirming');
  const amount = charge
    ? { label: t.refund.amountLabel, text: formatMoney(charge.amount, charge.currency, t.locale) }
    : undefined;
  return html`<div class="screen split">
    <${ReceiptSummary} charge=${charge} />
    <${Step} step=${step} charge=${charge} amount=${amount} retry=${retry} reloadCharge=${reloadCharge}
      reload=${reload} done=${done} />
  </div>`;
}
