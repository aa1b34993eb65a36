// The shell's money path as the point-of-sale screen sees it: its status
// (read once, then kept by the shell's "money-status" event), the journal's
// problem with its acknowledgement, and how a journal entry's time, amount
// and terms read.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { errorText, formatMoney } from '../format.js';
import { useMounted, useShellEvent } from '../events.js';
import { t } from '../lang.js';

// How often the status is asked again while the shell is getting its journal
// ready: its "money-status" event then normally brings the change first.
const GETTING_READY_POLL_MS = 1000;

export function useMoneyStatus() {
  const [status, setStatus] = useState(undefined);
  const mounted = useMounted();
  useEffect(() => {
    client.moneyStatus().then((s) => mounted.current && setStatus(s), () => {});
  }, []);
  useEffect(() => {
    if (!status || status.getting_ready !== true) return undefined;
    const timer = setTimeout(() => {
      client.moneyStatus().then((s) => mounted.current && setStatus(s), () => {});
    }, GETTING_READY_POLL_MS);
    return () => clearTimeout(timer);
  }, [status]);
  useShellEvent('money-status', (s) => setStatus(s));
  return [status, (s) => mounted.current && setStatus(s)];
}

// Why the money stops, as the shell tells it: its sentence (which names the
// file set aside, when one was) and whether the operator can acknowledge it
// ("acknowledge"; absent, as the shell's money status sends it: yes). Null
// when the journal has no problem.
export function journalProblem(status) {
  const problem = status && status.journal_problem;
  if (!problem || typeof problem !== 'object' || typeof problem.text !== 'string') return null;
  return { text: problem.text, acknowledge: problem.acknowledge !== false };
}

// The journal could not be read at start: the shell refuses payments and
// refunds until the operator has read why and acknowledged it. The
// acknowledgement is the one action that can work meanwhile: a panel opening
// under the notice gives it the focus (data-notice-main).
export function JournalProblem({ problem, onStatus }) {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const acknowledge = async () => {
    setBusy(true);
    setError('');
    try {
      const status = await client.acknowledgeJournalProblem();
      onStatus(status);
    } catch (rejection) {
      if (mounted.current) setError(errorText(rejection));
    }
    if (mounted.current) setBusy(false);
  };
  return html`<div class="banner error journal-problem" role="alert">
    <strong>${t.problem.title}</strong>
    <p>${problem.text}</p>
    ${problem.acknowledge && html`<p>${t.problem.stopped}</p>`}
    ${error && html`<p role="status">${error}</p>`}
    ${problem.acknowledge && html`<button type="button" class="primary" data-notice-main
      disabled=${busy} onClick=${acknowledge}>${t.problem.acknowledge}</button>`}
  </div>`;
}

const isToday = (date) => new Date().toDateString() === date.toDateString();

// An entry's start: the time for today's, the date and time for earlier ones.
export function entryTime(ms) {
  if (!Number.isFinite(ms) || ms <= 0) return '—';
  const date = new Date(ms);
  const time = date.toLocaleTimeString(t.locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
  if (isToday(date)) return time;
  return `${date.toLocaleDateString(t.locale, { day: '2-digit', month: '2-digit' })} ${time}`;
}

export function entryAmount(amount) {
  return Number.isInteger(amount) && amount > 0 ? formatMoney(amount, 'brl', t.locale) : '—';
}

export function entryTerms(entry) {
  const method = t.methods[entry.method];
  if (!method) return '—';
  const n = Number.isInteger(entry.installments) ? entry.installments : 1;
  return n > 1 ? `${method} · ${t.today.installments(n)}` : `${method} · ${t.receipt.lumpSum}`;
}

// A screen that opens puts the keyboard on its main action (the control
// marked data-main), unless a dialog holds it; while a notice stops the
// money, on the notice's action (data-notice-main). `key` changing (the
// notice coming or going) moves it again.
export function useMainActionFocus(ref, key) {
  useLayoutEffect(() => {
    if (document.querySelector('.overlay [role=dialog]') || !ref.current) return;
    const main = ref.current.querySelector('[data-notice-main]:not([disabled])')
      ?? ref.current.querySelector('[data-main]:not([disabled])');
    if (main) main.focus({ preventScroll: true });
  }, [key]);
}
