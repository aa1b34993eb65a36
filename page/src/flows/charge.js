// The charge flow: fetch the charge, take the payment on the terminal and
// record the sale with the billing service. Each way a payment ends has its
// own outcome panel: approved, declined, cancelled by the operator, failed
// with no sale, and in doubt. The headings are the page's own; the terminal's
// words are quoted below them as the terminal's, and the shell's codes go
// small under the sentences.
//
// While the payment waits on the terminal, the shell's status says whether
// the terminal has answered the payment's request at all: one that stays
// silent for longer than a card prompt takes to show is named as such (the
// payment still waits; Cancel is asked as always), never given up on here.
import { useEffect, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { Dialog } from '../dialog.js';
import {
  deriveUserReference, errorText, formatMoney, groupedCode, paymentTerms, termsOf,
} from '../format.js';
import {
  describeTerminalFailure, failureCode, quoteTerminal, splitTerminalMessage, terminalWords,
} from '../messages.js';
import { t } from '../lang.js';
import {
  CloseOrClosing, closeFlow, EndActions, isRecord, StatusPanel, StoppedStep, textOf,
} from './panel.js';
import { ReceiptSummary } from './receipt.js';
import { useEscapeWhileMoving, useFlow } from './flow.js';

function refuse(status) {
  if (status === 'PAID') return t.charge.alreadyPaid;
  if (status !== 'PENDING') return t.charge.notPending;
  return '';
}

// The step a payment's answer leads to.
export function outcomeStep(answer) {
  if (answer.outcome === 'denied') {
    return { name: 'declined', reason: terminalWords(textOf(answer.message)).replace(/[.!]+$/, '') };
  }
  const message = { ...splitTerminalMessage(textOf(answer.message)),
    code: Number.isInteger(answer.code) ? answer.code : 0 };
  // A cancel that left the sale in doubt is a doubt: the terminal may have
  // charged. So is an answer that is none of the shell's outcomes: the page
  // cannot tell what happened, and trying again asks the terminal first.
  if (answer.in_doubt === true || answer.outcome !== 'failed') return { name: 'doubt', message };
  if (answer.cancelled === true) return { name: 'cancelled' };
  return { name: 'failed', message };
}

// `id` is the link's, the one the charge was fetched with: the payment, its
// cancel and its record all name the charge by it (client.js, chargeKey).
async function pay(id, charge, show) {
  const { method, installments } = paymentTerms(termsOf(charge));
  show({ name: 'terminal' });
  let outcome;
  try {
    outcome = await client.pay(id, charge.amount, deriveUserReference(charge), method,
      installments);
  } catch (rejection) {
    show({ name: 'error', rejection });
    return;
  }
  const answer = isRecord(outcome) ? outcome : {};
  // Approved only when the shell says so; any other answer is no sale shown.
  if (answer.outcome !== 'approved') {
    show(outcomeStep(answer));
    return;
  }
  // Approved (now, or found by the shell from an earlier attempt): the shell
  // records it in billing from its journal, and retries by itself if billing
  // fails now.
  show({ name: 'confirming', outcome: answer });
  try {
    await client.recordSale(id);
    show({ name: 'approved', outcome: answer });
  } catch (rejection) {
    show({ name: 'approved', outcome: answer, billingError: errorText(rejection) });
  }
}

// What the terminal's record gives to match its printed slip, in the slip's
// order: NSU and card first, the time, the transaction code last.
export function slipDetails(result) {
  const field = (name) => textOf(result[name]).trim();
  const rows = [];
  if (field('host_nsu')) rows.push([t.charge.nsu, field('host_nsu')]);
  const brand = field('card_brand');
  const last = field('holder');
  if (brand || last) rows.push([t.charge.card, [brand, last && `•••• ${last}`].filter(Boolean).join(' ')]);
  const when = [field('date'), field('time')].filter(Boolean).join(' ');
  if (when) rows.push([t.charge.time, when]);
  if (field('transaction_code')) rows.push([t.charge.code, groupedCode(field('transaction_code'))]);
  return rows;
}

function Approved({ step, close }) {
  const result = isRecord(step.outcome.result) ? step.outcome.result : {};
  const failed = step.billingError !== undefined;
  const rows = slipDetails(result);
  return html`<${StatusPanel} tone="ok" heading=${t.charge.approved}>
    ${step.outcome.recovered === true && html`<div class="banner" role="status">${t.charge.recovered}</div>`}
    ${rows.length > 0 && html`<dl class="slip">
      ${rows.map(([label, value]) => html`<div class=${label === t.charge.code ? 'wide' : undefined}>
        <dt>${label}</dt><dd>${value}</dd></div>`)}
    </dl>`}
    <p class="muted">${failed ? t.charge.billingFailed : t.charge.receipt}</p>
    ${failed && html`<p class="code">${t.errors.code(failureCode(step.billingError))}</p>`}
    <${CloseOrClosing} failed=${failed} close=${close} />
  <//>`;
}

// The terminal's words, when it gave any, as a quoted sentence.
function terminalSaid(message) {
  const quoted = quoteTerminal(message.terminal);
  return quoted ? t.charge.terminalSaid(quoted) : '';
}

// The lines of a payment that failed or may have: the page's sentence for
// the shell's part, the terminal's words quoted, then what to do.
function failedLines(message, after) {
  const own = message.own ? describeTerminalFailure(message.own, message.code, t) : null;
  return { lines: [own && own.text, terminalSaid(message), after], code: own ? own.code : '' };
}

function Ended({ tone, heading, lines, code, close, retry, mainIsClose }) {
  return html`<${StatusPanel} tone=${tone} heading=${heading}>
    ${lines.filter(Boolean).map((line) => html`<p class="muted">${line}</p>`)}
    ${code && html`<p class="code">${t.errors.code(code)}</p>`}
    <${EndActions} close=${close} retry=${retry} mainIsClose=${mainIsClose} />
  <//>`;
}

function Step({ id, step, amount, retry, reloadCharge, reload, done, askCancel, silent }) {
  const close = () => closeFlow(done);
  switch (step.name) {
    case 'loading':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.preparing} />`;
    case 'terminal':
      return html`<${StatusPanel} tone="waiting" heading=${silent ? t.charge.silent : t.charge.present}
        amount=${amount}>
        ${silent && html`<p class="banner warn silent" role="status">${t.charge.silentText}</p>`}
        <button type="button" class="ghost" data-main=${silent ? '' : undefined}
          onClick=${askCancel}>${t.actions.cancel}</button>
      <//>`;
    case 'confirming':
      return html`<${StatusPanel} tone="waiting" heading=${t.charge.confirming} amount=${amount} />`;
    case 'approved':
      return html`<${Approved} step=${step} close=${close} />`;
    case 'declined':
      return html`<${Ended} tone="declined" heading=${t.charge.declined}
        lines=${[terminalSaid({ terminal: step.reason }), t.charge.declinedText]} close=${close}
        retry=${retry} />`;
    case 'cancelled':
      return html`<${Ended} tone="cancelled" heading=${t.charge.cancelled}
        lines=${[t.charge.cancelledText]} close=${close} retry=${retry} mainIsClose />`;
    case 'doubt':
      return html`<${Ended} tone="doubt" heading=${t.charge.inDoubt}
        ...${failedLines(step.message, t.charge.inDoubtText)} close=${close} retry=${retry} />`;
    case 'failed':
      return html`<${Ended} tone="error" heading=${t.charge.failed}
        ...${failedLines(step.message, t.charge.failedText)} close=${close} retry=${retry} />`;
    default:
      return html`<${StoppedStep} step=${step} heading=${t.charge.error} close=${close} retry=${retry}
        reloadCharge=${reloadCharge} reload=${reload} />`;
  }
}

// How long a card terminal takes at most to take a payment's request and show
// the card prompt; silent for longer, it is named as not answering.
export const SILENT_AFTER_MS = 10_000;
const SILENT_CHECK_MS = 2_000;

// True while the payment on the terminal has waited longer than
// SILENT_AFTER_MS and the shell says the terminal has not answered its
// request (busy.terminal_answered false). Asked again every SILENT_CHECK_MS,
// so a terminal that answers late clears it.
function useSilentTerminal(onTerminal) {
  const [silent, setSilent] = useState(false);
  useEffect(() => {
    setSilent(false);
    if (!onTerminal) return undefined;
    let timer;
    let gone = false;
    const check = async () => {
      let status;
      try {
        status = await client.moneyStatus();
      } catch {
        status = undefined;
      }
      if (gone) return;
      const busy = isRecord(status) && isRecord(status.busy) ? status.busy : null;
      setSilent(Boolean(busy && busy.on_terminal === true && busy.terminal_answered === false));
      timer = setTimeout(check, SILENT_CHECK_MS);
    };
    timer = setTimeout(check, SILENT_AFTER_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [onTerminal]);
  return silent;
}

// Asked before the payment on the terminal is cancelled from the keyboard:
// the safe answer (keep waiting) has the focus.
function CancelQuestion({ onKeep, onCancel }) {
  return html`<${Dialog} labelledBy="cancel-title" onClose=${onKeep}>
    <h3 id="cancel-title">${t.charge.askCancel}</h3>
    <p class="muted">${t.charge.askCancelText}</p>
    <div class="actions">
      <button type="button" class="ghost" onClick=${onKeep}>${t.charge.keepWaiting}</button>
      <button type="button" class="primary" onClick=${onCancel}>${t.charge.cancelPayment}</button>
    </div>
  <//>`;
}

export function ChargeFlow({ id, info, openPicker, done, reload }) {
  const [asking, setAsking] = useState(false);
  const { step, charge, retry, reloadCharge } = useFlow({
    id, info, openPicker, done,
    finalStep: 'approved',
    texts: { refuse, pickTerminal: t.charge.pickTerminal },
    run: (loaded, show) => pay(id, loaded, show),
  });
  const onTerminal = step.name === 'terminal';
  const silent = useSilentTerminal(onTerminal);
  const cancel = () => {
    setAsking(false);
    client.cancelPayment(id).catch(() => {});
  };
  useEscapeWhileMoving(onTerminal || step.name === 'confirming',
    onTerminal ? () => setAsking(true) : undefined);
  const terms = charge ? paymentTerms(termsOf(charge)) : undefined;
  const amount = charge
    ? { label: t.charge.amountLabel, text: formatMoney(charge.amount, charge.currency, t.locale) }
    : undefined;
  return html`<div class="screen split">
    <${ReceiptSummary} charge=${charge} terms=${terms} />
    <${Step} id=${id} step=${step} amount=${amount} retry=${retry} reloadCharge=${reloadCharge}
      reload=${reload} done=${done} askCancel=${cancel} silent=${silent} />
    ${asking && onTerminal && html`<${CancelQuestion} onKeep=${() => setAsking(false)}
      onCancel=${cancel} />`}
  </div>`;
}
