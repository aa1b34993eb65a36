// "Today at this counter": the journal's operations of the day (and every
// entry still open from earlier days), entries in doubt on top, each with
// its time, charge, amount, terms, state, transaction code and note. An entry
// in doubt carries the operator's way out: "the customer was charged" (with
// the code printed on the terminal's receipt, then recorded in billing like
// any sale) or "was not charged" (closed, the charge can be paid again),
// each confirmed in a dialog before the shell is asked.
import { useEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { Dialog } from '../dialog.js';
import { errorText } from '../format.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import {
  entryAmount, entryTerms, entryTime, JournalProblem, journalProblem, useMainActionFocus,
} from './money.js';

// The code the shell takes for a sale settled by hand.
const CODE = /^[A-Za-z0-9_-]{1,32}$/;

function Resolve({ entry, charged, onClose, onDone }) {
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const valid = !charged || CODE.test(code.trim());
  const amount = entryAmount(entry.amount);
  const confirm = async (e) => {
    e.preventDefault();
    if (!valid || busy) return;
    setBusy(true);
    setError('');
    try {
      const answer = await client.resolveDoubt(entry.id, charged, charged ? code.trim() : '');
      onDone(answer);
    } catch (rejection) {
      if (!mounted.current) return;
      setError(errorText(rejection));
      setBusy(false);
    }
  };
  return html`<${Dialog} labelledBy="resolve-title" onClose=${onClose}>
    <form class="resolve" onSubmit=${confirm}>
      <h3 id="resolve-title">${charged ? t.today.charged : t.today.notCharged}</h3>
      <p class="muted">${charged ? t.today.chargedText(entry.charge_id, amount)
        : t.today.notChargedText(entry.charge_id, amount)}</p>
      ${charged && html`<label class="field">
        <span>${t.today.codeLabel}</span>
        <input class="select" name="code" autocomplete="off" spellcheck="false" maxlength="32"
          value=${code} onInput=${(ev) => setCode(ev.currentTarget.value)}
          aria-describedby="code-rule" aria-invalid=${code !== '' && !valid} />
        <span id="code-rule" class="small muted">${t.today.codeRule}</span>
      </label>`}
      ${error && html`<div class="banner error" role="status">${error}</div>`}
      <div class="actions">
        <button type="button" class="ghost" onClick=${onClose}>${t.actions.cancel}</button>
        <button type="submit" class="primary" disabled=${!valid || busy}>${t.actions.confirm}</button>
      </div>
    </form>
  <//>`;
}

function Row({ entry, resolve }) {
  const doubt = entry.state === 'in_doubt';
  const refund = entry.action === 'refund';
  const settled = typeof entry.resolved_by === 'string' && entry.resolved_by !== '';
  return html`<tr class=${doubt ? 'doubt' : ''}>
    <td>${entryTime(entry.started_at)}</td>
    <td class="mono">${refund && html`<span class="tag">${t.today.refund}</span> `}${String(entry.charge_id ?? '')}</td>
    <td class="num">${entryAmount(entry.amount)}</td>
    <td>${entryTerms(entry)}</td>
    <td><span class=${`state ${entry.state}`}>${t.today.states[entry.state] ?? String(entry.state)}</span></td>
    <td class="mono">${entry.transaction_code || '—'}</td>
    <td>
      ${entry.note}
      ${settled && html`<div class="small muted">${t.today.resolved(entry.resolved_by, entryTime(entry.resolved_at))}</div>`}
      ${doubt && html`<div class="row-actions">
        <button type="button" class="ghost" onClick=${() => resolve(entry, true)}>${t.today.charged}</button>
        <button type="button" class="ghost" onClick=${() => resolve(entry, false)}>${t.today.notCharged}</button>
      </div>`}
    </td>
  </tr>`;
}

export function TodayScreen({ onBack, onStatus }) {
  const [day, setDay] = useState(undefined);
  const [failed, setFailed] = useState('');
  const [asking, setAsking] = useState(null);
  const mounted = useMounted();
  const screen = useRef(null);
  useMainActionFocus(screen);

  const load = () => client.journalToday().then(
    (answer) => {
      if (!mounted.current) return;
      setDay(answer && typeof answer === 'object' ? answer : { entries: [] });
      setFailed('');
    },
    (rejection) => mounted.current && setFailed(errorText(rejection)),
  );
  useEffect(() => {
    load();
  }, []);

  const entries = day && Array.isArray(day.entries) ? day.entries.filter((e) => e && typeof e === 'object') : [];
  const problem = journalProblem(day);
  const resolved = () => {
    setAsking(null);
    load();
    client.moneyStatus().then(onStatus, () => {});
  };

  return html`<div class="screen today" ref=${screen}>
    <section class="today-panel" aria-labelledby="today-title">
      <header class="today-head">
        <h2 id="today-title">${t.today.title}</h2>
        <button type="button" class="ghost" data-main onClick=${onBack}>${t.actions.back}</button>
      </header>
      ${problem && html`<${JournalProblem} problem=${problem} onStatus=${(s) => { onStatus(s); load(); }} />`}
      ${failed && html`<div class="banner error" role="status">${t.today.loadFailed} ${failed}</div>`}
      ${day && entries.length === 0 && html`<p class="muted">${t.today.empty}</p>`}
      ${entries.length > 0 && html`<div class="table-wrap">
        <table class="entries">
          <thead><tr>
            <th>${t.today.time}</th><th>${t.today.charge}</th><th class="num">${t.today.amount}</th>
            <th>${t.today.method}</th><th>${t.today.state}</th><th>${t.today.code}</th>
            <th>${t.today.note}</th>
          </tr></thead>
          <tbody>
            ${entries.map((entry) => html`<${Row} key=${entry.id} entry=${entry}
              resolve=${(e, charged) => setAsking({ entry: e, charged })} />`)}
          </tbody>
        </table>
      </div>`}
    </section>
    ${asking && html`<${Resolve} entry=${asking.entry} charged=${asking.charged}
      onClose=${() => setAsking(null)} onDone=${resolved} />`}
  </div>`;
}
