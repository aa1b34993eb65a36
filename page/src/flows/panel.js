// The status panel every flow step is drawn in, and the close-then-done
// action shared by the flows' buttons.
import { html } from '../html.js';
import { t } from '../lang.js';
import { CheckIcon, ErrorIcon, ReaderIcon } from '../icons.js';

const TONES = {
  waiting: { icon: ReaderIcon, pulse: true, className: 'reader' },
  ok: { icon: CheckIcon, pulse: false, className: 'reader ok' },
  error: { icon: ErrorIcon, pulse: false, className: 'reader error' },
};

export function StatusPanel({ tone, heading, children }) {
  const look = TONES[tone];
  const Icon = look.icon;
  return html`<section class=${look.className} aria-live="polite">
    <div class="reader-icon">
      ${look.pulse && html`<span class="pulse" aria-hidden="true"></span>`}<${Icon} />
    </div>
    <h2>${heading}</h2>
    ${children}
  </section>`;
}

// The end of a finished step: Close when the operator must act (a billing
// error), else the closing hint of the auto-hide.
export function CloseOrClosing({ failed, close }) {
  return failed
    ? html`<button type="button" class="primary" onClick=${close}>${t.actions.close}</button>`
    : html`<p class="hint">${t.actions.closing}</p>`;
}

// A charge that cannot go ahead (refused before any terminal call).
export function UnavailablePanel({ message, close }) {
  return html`<${StatusPanel} tone="error" heading=${message}>
    <button type="button" class="ghost" onClick=${close}>${t.actions.close}</button>
  <//>`;
}

// A stopped flow: the reason, Close, and Try again once the charge is loaded.
export function ErrorPanel({ heading, message, close, retry }) {
  return html`<${StatusPanel} tone="error" heading=${heading}>
    <p class="muted">${message}</p>
    <div class="actions">
      <button type="button" class="ghost" onClick=${close}>${t.actions.close}</button>
      ${retry && html`<button type="button" class="primary" onClick=${retry}>
        ${t.actions.retry}</button>`}
    </div>
  <//>`;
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
