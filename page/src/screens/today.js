// "Today at this counter": the day report. At the top the day's totals
// (approved sales, refunds, the net, each by payment method, and what still
// awaits recording or confirmation, all computed by the shell), then the
// day's operations, entries in doubt on top, each named for a person (the
// charge's label, its id small beside it) with its reference on the card
// terminal. Earlier days of the kept history open a day back and forward;
// "Save the day's report" writes the spreadsheet files and PDFs into the
// documents folder and says where; "Print…" opens the system's print dialog.
//
// An entry in doubt carries the operator's way out, confirmed in a dialog
// before the shell is asked: a sale "the customer was charged" (with the code
// printed on the terminal's receipt) or "was not charged"; a refund "the
// refund was made" (its code when the operator has it) or "was not made".
// When the shell refuses because the terminal settled the entry meanwhile,
// the dialog closes, the list is read again and a notice says what was
// decided. Controls that wait for the shell stay focusable (aria-disabled),
// so the keyboard never loses its place.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { Dialog } from '../dialog.js';
import { errorText } from '../format.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { entryAmount, entryTerms, entryTime, useMainActionFocus } from './money.js';
import {
  dayDate, dayStep, DayTotals, entryName, reportHtml, stateText,
} from './day-report.js';

// The code the shell takes for an entry settled by hand.
const CODE = /^[A-Za-z0-9_-]{1,32}$/;

const isRefund = (entry) => entry.kind === 'refund' || entry.action === 'refund';
const language = () => (String(t.htmlLang).startsWith('pt') ? 'pt' : 'en');

// The four answers: [title, text, code label, code required].
function answerTexts(entry, yes) {
  const name = entryName(entry);
  const amount = entryAmount(entry.amount);
  if (isRefund(entry)) {
    return yes ? [t.day.refundMade, t.day.refundMadeText(name, amount), t.day.refundCodeLabel, false]
      : [t.day.refundNotMade, t.day.refundNotMadeText(name, amount), '', false];
  }
  return yes ? [t.today.charged, t.today.chargedText(name, amount), t.today.codeLabel, true]
    : [t.today.notCharged, t.today.notChargedText(name, amount), '', false];
}

function Reference({ entry }) {
  if (!entry.terminal_reference) return null;
  return html`<span class="small muted reference">${t.day.referenceShort(entry.terminal_reference)}</span>`;
}

function Resolve({ entry, yes, onClose, onDone, onRefused }) {
  const [code, setCode] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const [title, text, codeLabel, required] = answerTexts(entry, yes);
  const typed = code.trim();
  const valid = !yes || (required ? CODE.test(typed) : typed === '' || CODE.test(typed));
  const confirm = async (e) => {
    e.preventDefault();
    if (!valid || busy) return;
    setBusy(true);
    setError('');
    try {
      const answer = await client.resolveDoubt(entry.id, yes, yes ? typed : '');
      onDone(answer);
    } catch (rejection) {
      // Settled by the terminal meanwhile: the screen closes this dialog.
      if (await onRefused(entry)) return;
      if (!mounted.current) return;
      setError(errorText(rejection));
      setBusy(false);
    }
  };
  return html`<${Dialog} labelledBy="resolve-title" onClose=${onClose}>
    <form class="resolve" onSubmit=${confirm}>
      <h3 id="resolve-title">${title}</h3>
      <p class="muted">${text}</p>
      ${entry.terminal_reference && html`<p class="reference-line">
        ${t.day.reference}: <span class="mono">${entry.terminal_reference}</span></p>`}
      ${yes && html`<label class="field">
        <span>${codeLabel}</span>
        <input class="select" name="code" autocomplete="off" spellcheck="false" maxlength="32"
          value=${code} onInput=${(ev) => setCode(ev.currentTarget.value)}
          aria-describedby="code-rule" aria-invalid=${code !== '' && !valid} />
        <span id="code-rule" class="small muted">${t.today.codeRule}</span>
      </label>`}
      ${error && html`<div class="banner error" role="status">${error}</div>`}
      <div class="actions">
        <button type="button" class="ghost" onClick=${onClose}>${t.actions.cancel}</button>
        <button type="submit" class="primary" disabled=${!valid}
          aria-disabled=${busy ? 'true' : undefined}>${t.actions.confirm}</button>
      </div>
    </form>
  <//>`;
}

function Row({ entry, resolve }) {
  const doubt = entry.state === 'in_doubt';
  const refund = isRefund(entry);
  const settled = typeof entry.resolved_by === 'string' && entry.resolved_by !== '';
  const name = entryName(entry);
  const id = String(entry.charge_id ?? '');
  return html`<tr class=${doubt ? 'doubt' : ''}>
    <td>${entryTime(entry.started_at)}</td>
    <td class="charge-cell">
      ${refund && html`<span class="tag">${t.today.refund}</span> `}<span class="name">${name}</span>
      ${name !== id && html` <span class="small muted mono charge-id">${id}</span>`}
      <${Reference} entry=${entry} />
    </td>
    <td class="num">${entryAmount(entry.amount)}</td>
    <td>${entryTerms(entry)}</td>
    <td><span class=${`state ${entry.state}`}>${stateText(entry)}</span></td>
    <td class="mono">${entry.transaction_code || '—'}</td>
    <td>
      ${entry.note}
      ${settled && html`<div class="small muted">${t.today.resolved(entry.resolved_by, entryTime(entry.resolved_at))}</div>`}
      ${doubt && html`<div class="row-actions">
        <button type="button" class="ghost" onClick=${() => resolve(entry, true)}>
          ${refund ? t.day.refundMade : t.today.charged}</button>
        <button type="button" class="ghost" onClick=${() => resolve(entry, false)}>
          ${refund ? t.day.refundNotMade : t.today.notCharged}</button>
      </div>`}
    </td>
  </tr>`;
}

// Why the money stops: the journal's problem, the open operations read
// from a journal set aside and how many could not be read; the
// acknowledgement only where something was set aside.
function DayProblem({ problem, onStatus }) {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const mounted = useMounted();
  const open = Array.isArray(problem.set_aside_open) ? problem.set_aside_open.filter((e) => e && typeof e === 'object') : [];
  const unread = Number.isInteger(problem.set_aside_unread) ? problem.set_aside_unread : 0;
  const acknowledge = async () => {
    if (busy) return;
    setBusy(true);
    setError('');
    try {
      onStatus(await client.acknowledgeJournalProblem());
    } catch (rejection) {
      if (mounted.current) setError(errorText(rejection));
    }
    if (mounted.current) setBusy(false);
  };
  return html`<div class="banner error journal-problem" role="alert">
    ${problem.acknowledge === true && html`<strong>${t.problem.title}</strong>`}
    <p>${problem.text}</p>
    ${open.length > 0 && html`<p>${t.day.problemSetAside}</p>
      <ul class="set-aside">${open.map((e) => html`<li key=${e.id}>
        ${entryTime(e.started_at)} · ${entryName(e)} · ${entryAmount(e.amount)} · ${stateText(e)}</li>`)}</ul>`}
    ${unread > 0 && html`<p>${t.day.problemUnread(unread)}</p>`}
    ${error && html`<p role="status">${error}</p>`}
    ${problem.acknowledge === true && html`<p>${t.problem.stopped}</p>
      <button type="button" class="primary" aria-disabled=${busy ? 'true' : undefined}
        onClick=${acknowledge}>${t.problem.acknowledge}</button>`}
  </div>`;
}

export function TodayScreen({ onBack, onStatus }) {
  const [day, setDay] = useState(undefined);
  const [shown, setShown] = useState(undefined);  // the day asked for; undefined: today
  const [today, setToday] = useState(undefined);  // today's day, as the shell named it
  const [failed, setFailed] = useState('');
  const [asking, setAsking] = useState(null);
  const [notice, setNotice] = useState('');
  const [saving, setSaving] = useState(null);    // null | 'busy' | {folder, files} | {error}
  const [printing, setPrinting] = useState(null);  // null | 'busy' | 'printed' | {error}
  const mounted = useMounted();
  const screen = useRef(null);
  const asked = useRef(undefined);
  useMainActionFocus(screen);

  // load(day) reads that day (undefined: today); load() the day shown.
  const load = (...given) => {
    const which = given.length > 0 ? given[0] : asked.current;
    asked.current = which;
    return client.journalToday(which).then(
      (answer) => {
        if (!mounted.current || asked.current !== which) return answer;
        const value = answer && typeof answer === 'object' ? answer : { entries: [] };
        setDay(value);
        if (which === undefined && typeof value.day === 'string') setToday(value.day);
        setFailed('');
        return value;
      },
      (rejection) => {
        if (mounted.current) setFailed(errorText(rejection));
        return null;
      },
    );
  };
  useEffect(() => {
    load(undefined);
  }, []);

  const entries = day && Array.isArray(day.entries) ? day.entries.filter((e) => e && typeof e === 'object') : [];
  const problem = day && day.journal_problem && typeof day.journal_problem === 'object'
    && typeof day.journal_problem.text === 'string' ? day.journal_problem : null;
  const dayName = day && typeof day.day === 'string' ? day.day : today;
  const isToday = shown === undefined || shown === today;
  const earliest = day && typeof day.earliest_day === 'string' ? day.earliest_day : '';
  const canBack = Boolean(dayName) && (!earliest || dayName > earliest);
  const canForward = Boolean(dayName) && !isToday;

  const go = (step) => {
    if (step < 0 ? !canBack : !canForward) return;
    const next = dayStep(dayName, step);
    const which = today && next >= today ? undefined : next;
    setShown(which);
    setNotice('');
    setSaving(null);
    setPrinting(null);
    load(which);
  };
  const backToToday = () => {
    setShown(undefined);
    setNotice('');
    setSaving(null);
    setPrinting(null);
    load(undefined);
  };

  // "Back to today" leaves with the day it stood for: the focus goes to the
  // day's first navigation control instead of the page's body.
  const nav = useRef(null);
  useLayoutEffect(() => {
    const active = document.activeElement;
    if ((!active || active === document.body) && nav.current && !document.querySelector('.overlay')) {
      const first = nav.current.querySelector('button');
      if (first) first.focus({ preventScroll: true });
    }
  });

  const resolved = () => {
    setAsking(null);
    load();
    client.moneyStatus().then(onStatus, () => {});
  };
  // A refused answer: read the day again; when the entry is no longer in
  // doubt, the terminal decided it first.
  const refused = async (entry) => {
    const again = await load();
    const row = again && Array.isArray(again.entries) ? again.entries.find((e) => e && e.id === entry.id) : null;
    if (!row || row.state === 'in_doubt' || !mounted.current) return false;
    setAsking(null);
    setNotice(t.day.decided(entryName(row), stateText(row)));
    client.moneyStatus().then(onStatus, () => {});
    return true;
  };

  const save = async () => {
    if (saving === 'busy' || !day) return;
    setSaving('busy');
    try {
      const answer = await client.saveDayReport(dayName, language(), reportHtml(day));
      if (mounted.current) setSaving(answer && typeof answer === 'object' ? answer : { files: [] });
    } catch (rejection) {
      if (mounted.current) setSaving({ error: errorText(rejection) });
    }
  };
  const print = async () => {
    if (printing === 'busy' || !day) return;
    setPrinting('busy');
    try {
      const answer = await client.printDayReport(reportHtml(day));
      if (mounted.current) setPrinting(answer && answer.printed === true ? 'printed' : null);
    } catch (rejection) {
      if (mounted.current) setPrinting({ error: errorText(rejection) });
    }
  };
  const fileName = (path) => String(path).split(/[\\/]/).pop();

  return html`<div class="screen today" ref=${screen}>
    <section class="today-panel" aria-labelledby="today-title">
      <header class="today-head">
        <div class="today-title">
          <h1 id="today-title">${isToday ? t.today.title : t.day.otherDay(dayDate(dayName))}</h1>
          ${isToday && dayName && html`<p class="small muted">${dayDate(dayName)}</p>`}
        </div>
        <button type="button" class="ghost" data-main onClick=${onBack}>${t.actions.back}</button>
      </header>
      <nav class="day-tools" ref=${nav} aria-label=${t.day.reportTitle}>
        <button type="button" class="ghost" aria-disabled=${canBack ? undefined : 'true'}
          onClick=${() => go(-1)}>← ${t.day.previous}</button>
        <button type="button" class="ghost" aria-disabled=${canForward ? undefined : 'true'}
          onClick=${() => go(1)}>${t.day.next} →</button>
        ${!isToday && html`<button type="button" class="ghost" onClick=${backToToday}>${t.day.backToToday}</button>`}
        <span class="spacer"></span>
        <button type="button" class="ghost save-report" aria-disabled=${saving === 'busy' || !day ? 'true' : undefined}
          onClick=${save}>${saving === 'busy' ? t.day.saving : t.day.save}</button>
        <button type="button" class="ghost print-report" aria-disabled=${printing === 'busy' || !day ? 'true' : undefined}
          onClick=${print}>${t.day.print}</button>
      </nav>
      <div class="day-notices" aria-live="polite">
        ${notice && html`<div class="banner decided" role="status">${notice}</div>`}
        ${saving && saving !== 'busy' && !saving.error && html`<div class="banner saved" role="status">
          ${t.day.saved(saving.folder)}
          <ul class="files">${(Array.isArray(saving.files) ? saving.files : []).map((f) => html`<li key=${f} class="mono">${fileName(f)}</li>`)}</ul>
        </div>`}
        ${saving && saving.error && html`<div class="banner error" role="status">${t.day.saveFailed(saving.error)}</div>`}
        ${printing === 'printed' && html`<div class="banner saved" role="status">${t.day.printed}</div>`}
        ${printing && printing.error && html`<div class="banner error" role="status">${t.day.printFailed(printing.error)}</div>`}
      </div>
      ${problem && html`<${DayProblem} problem=${problem} onStatus=${(s) => { onStatus(s); load(); }} />`}
      ${failed && html`<div class="banner error" role="status">${t.today.loadFailed} ${failed}</div>`}
      <div class="day-body" tabindex="0" role="region" aria-label=${t.day.operations}>
        ${day && html`<${DayTotals} day=${day} />`}
        ${day && entries.length === 0 && html`<p class="muted">${isToday ? t.today.empty : t.day.emptyDay}</p>`}
        ${entries.length > 0 && html`<div class="table-wrap">
          <table class="entries">
            <caption id="operations-title" class="section-title">${t.day.operations}</caption>
            <thead><tr>
              <th scope="col">${t.today.time}</th><th scope="col">${t.today.charge}</th>
              <th scope="col" class="num">${t.today.amount}</th><th scope="col">${t.today.method}</th>
              <th scope="col">${t.today.state}</th><th scope="col">${t.today.code}</th><th scope="col">${t.today.note}</th>
            </tr></thead>
            <tbody>
              ${entries.map((entry) => html`<${Row} key=${entry.id} entry=${entry}
                resolve=${(e, yes) => setAsking({ entry: e, yes })} />`)}
            </tbody>
          </table>
        </div>`}
      </div>
    </section>
    ${asking && html`<${Resolve} entry=${asking.entry} yes=${asking.yes}
      onClose=${() => setAsking(null)} onDone=${resolved} onRefused=${refused} />`}
  </div>`;
}
