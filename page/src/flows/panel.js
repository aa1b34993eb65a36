// The status panel every flow step is drawn in, the outcome panels built on
// it, and the close-then-done action shared by the flows' buttons.
//
// An outcome colours the whole status side (a light green approved and
// refunded, a dark red declined and failed, a mid amber cancelled and in
// doubt: apart in lightness as well as hue) under the screen's top heading,
// large enough to read from the customer's side of the counter. When a
// panel opens, the keyboard goes to the action that can work: the notice's
// (the journal's acknowledgement) while the money is stopped, else the
// panel's main action (the button marked main), or the panel itself when it
// has none, so Enter never does what the operator did not see; screen
// readers hear the heading through the live region.
import { createContext } from 'preact';
import { useContext, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { t } from '../lang.js';
import { describeFailure } from '../messages.js';
import {
  CancelledIcon, CheckIcon, DeclinedIcon, DoubtIcon, ErrorIcon, ReaderIcon, RefundIcon,
} from '../icons.js';

const TONES = {
  waiting: { icon: ReaderIcon, pulse: true, className: 'reader' },
  refunding: { icon: RefundIcon, pulse: true, className: 'reader refunding' },
  ok: { icon: CheckIcon, pulse: false, className: 'reader ok' },
  refunded: { icon: RefundIcon, pulse: false, className: 'reader ok refunded' },
  declined: { icon: DeclinedIcon, pulse: false, className: 'reader error declined' },
  error: { icon: ErrorIcon, pulse: false, className: 'reader error' },
  cancelled: { icon: CancelledIcon, pulse: false, className: 'reader warn cancelled' },
  doubt: { icon: DoubtIcon, pulse: false, className: 'reader warn doubt' },
};

// A notice every flow panel carries under its heading while it holds (the
// journal that could not be read): in the panel's own flow, so it never
// covers the panel's controls.
export const PanelNotice = createContext(null);

// Focus to the panel's main action once it is drawn; a dialog open over it
// keeps the keyboard.
function useMainFocus(ref, key) {
  useLayoutEffect(() => {
    const section = ref.current;
    if (!section || document.querySelector('.overlay [role=dialog]')) return;
    const main = section.querySelector('[data-notice-main]:not([disabled])')
      ?? section.querySelector('[data-main]:not([disabled])');
    (main ?? section).focus({ preventScroll: true });
  }, [key]);
}

export function StatusPanel({ tone, heading, tag, amount, children }) {
  const look = TONES[tone];
  const Icon = look.icon;
  const ref = useRef(null);
  const notice = useContext(PanelNotice);
  useMainFocus(ref, `${tone}|${heading}|${notice ? "notice" : ""}`);
  return html`<section class=${look.className} tabindex="-1" ref=${ref} aria-labelledby="panel-heading">
    <div class="reader-icon">
      ${look.pulse && html`<span class="pulse" aria-hidden="true"></span>`}<${Icon} />
    </div>
    <div class="panel-heading" aria-live="polite" aria-atomic="true">
      ${tag && html`<span class="panel-tag">${tag}</span>`}
      <h1 id="panel-heading">${heading}</h1>
    </div>
    ${amount && html`<p class="pay-amount" role="group" aria-label=${`${amount.label}: ${amount.text}`}>
      <span class="pay-label" aria-hidden="true">${amount.label}</span>
      <strong aria-hidden="true">${amount.text}</strong>
    </p>`}
    ${children}
    ${notice}
  </section>`;
}

// The end of a finished step: Close when the operator must act (a billing
// error), else the closing hint of the auto-hide.
export function CloseOrClosing({ failed, close }) {
  return failed
    ? html`<button type="button" class="primary" data-main onClick=${close}>${t.actions.close}</button>`
    : html`<p class="hint">${t.actions.closing}</p>`;
}

// A failure's sentence and, small below it, the code it came with.
export function FailureText({ text, code }) {
  return html`${text && html`<p class="muted">${text}</p>`}
    ${code && html`<p class="code">${t.errors.code(code)}</p>`}`;
}

// Sign in again after the session was lost, then go on with the flow.
function SignIn({ reload, then }) {
  const [waiting, setWaiting] = useState(false);
  const signIn = async () => {
    setWaiting(true);
    try {
      await client.login();
      await reload();
      then();
    } catch {
      setWaiting(false);
    }
  };
  return html`<button type="button" class="primary" data-main disabled=${waiting} onClick=${signIn}>
    ${waiting ? t.login.waiting : t.errors.signIn}</button>`;
}

// Close and Try again under an ended step; the main action (the one with
// the focus) is Try again unless the operator rather closes (mainIsClose);
// `instead` takes the place of Try again (Sign in).
export function EndActions({ close, retry, mainIsClose = false, instead }) {
  const closeIsMain = mainIsClose || (!retry && !instead);
  return html`<div class="actions">
    <button type="button" class="ghost" data-main=${closeIsMain ? '' : undefined}
      onClick=${close}>${t.actions.close}</button>
    ${instead ?? (retry && html`<button type="button" class="primary"
      data-main=${closeIsMain ? undefined : ''} onClick=${retry}>${t.actions.retry}</button>`)}
  </div>`;
}

// A stopped flow: heading, the reason with its code, Close, and the way on:
// Sign in after a lost session, else Try again when there is something to
// try again.
export function ErrorPanel({ failure, close, retry, reload }) {
  const session = failure.kind === 'session' && reload;
  return html`<${StatusPanel} tone="error" heading=${failure.heading}>
    <${FailureText} text=${failure.text} code=${failure.code} />
    <${EndActions} close=${close} retry=${retry}
      instead=${session ? html`<${SignIn} reload=${reload} then=${retry ?? (() => {})} />` : undefined} />
  <//>`;
}

// A flow stopped before or instead of the terminal's answer: a charge that
// could not be loaded (Try again loads it again), a charge refused before
// any terminal call (Close only), or a rejection of the shell (Try again
// asks the terminal again). The heading is the flow's own for failures that
// are sentences already.
export function StoppedStep({ step, heading, close, retry, reloadCharge, reload }) {
  if (step.name === 'unavailable' && !step.reload) {
    return html`<${ErrorPanel} failure=${{ heading: step.message, text: '', code: '' }} close=${close} />`;
  }
  const failure = step.rejection !== undefined
    ? describeFailure(step.rejection, t, heading)
    : { kind: 'other', heading, text: step.message, code: '' };
  return html`<${ErrorPanel} failure=${failure} close=${close}
    retry=${step.name === 'unavailable' ? reloadCharge : retry} reload=${reload} />`;
}

// The flow is over: the root view hides the window and returns to idle, or
// opens the charge link that waited for this flow.
export function closeFlow(done) {
  done({ hide: true });
}

// The text of an outside value that should have been a string.
export function textOf(value) {
  if (typeof value === 'string') return value;
  return value === undefined || value === null ? '' : String(value);
}

export function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export const AUTO_HIDE_MS = 4000;
