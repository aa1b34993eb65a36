// The idle panel: waiting for a charge (or saying that payments are stopped
// while the journal's notice waits for the operator), the work the shell's journal still
// holds (each open item with its charge, amount, time and why), the
// operator's "Record now" with what it did, the way to the day's entries,
// the picker and sign-out, and the terminal in the corner.
import { useEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { client } from '../client.js';
import { failureSentence } from '../messages.js';
import { useMounted } from '../events.js';
import { t } from '../lang.js';
import { ReaderIcon } from '../icons.js';
import {
  entryAmount, entryTime, JournalProblem, journalProblem, useMainActionFocus,
} from './money.js';

// While the shell opens and checks its sale journal (a large journal, or
// another program holding the file, can take seconds) its money status says
// "getting_ready"; the panel says calmly that the program is getting ready. A
// charge that comes in meanwhile waits for the journal.
function GettingReady({ status }) {
  if (!status || status.getting_ready !== true) return null;
  return html`<p class="getting-ready" role="status">${t.idle.gettingReady}</p>`;
}

function configuredPort(info) {
  const port = info && info.settings ? info.settings.com_port : '';
  return typeof port === 'string' ? port : '';
}

function count(status, key) {
  const n = status ? status[key] : 0;
  return Number.isInteger(n) && n > 0 ? n : 0;
}

function openItems(status) {
  const list = status && Array.isArray(status.open) ? status.open : [];
  return list.filter((item) => item && typeof item === 'object');
}

// Why an item waits, as { text, code }: the last error of the recording as
// a sentence, its code shown small beside it.
function why(item) {
  if (item.status === 'in_doubt') return { text: t.idle.whyDoubt, code: '' };
  const note = typeof item.note === 'string' ? item.note.trim() : '';
  if (note === '') return { text: t.idle.whyAwaiting(''), code: '' };
  const failure = failureSentence(note, t);
  return { text: t.idle.whyAwaiting(failure.text), code: failure.code };
}

function Why({ item }) {
  const { text, code } = why(item);
  return html`<span class="open-why">${text}${code && html` <span class="code">${t.errors.code(code)}</span>`}</span>`;
}

// What the shell's sale journal still holds, item by item, and the retry of
// the recording with its result.
function MoneyNotice({ status, onStatus, setResult }) {
  const [retrying, setRetrying] = useState(false);
  const mounted = useMounted();

  const awaiting = count(status, 'awaiting_recording');
  const doubtful = count(status, 'in_doubt');
  const items = openItems(status);
  if (awaiting === 0 && doubtful === 0 && items.length === 0) return null;
  const retry = async () => {
    setRetrying(true);
    setResult('');
    try {
      const s = await client.retryRecording();
      if (!mounted.current) return;
      onStatus(s);
      const left = count(s, 'awaiting_recording');
      setResult(t.idle.retried(Math.max(awaiting - left, 0), left));
    } catch (rejection) {
      if (mounted.current) {
        const failure = failureSentence(rejection, t);
        setResult(t.idle.retryFailed(failure.code ? `${failure.text} (${t.errors.code(failure.code)})`
          : failure.text));
      }
    }
    if (mounted.current) setRetrying(false);
  };
  return html`<div class="money-open">
    ${awaiting > 0 && html`<div class="banner warn">${t.idle.awaiting(awaiting)}</div>`}
    ${doubtful > 0 && html`<div class="banner error">${t.idle.inDoubt(doubtful)}</div>`}
    ${items.length > 0 && html`<ul class="open-items">
      ${items.map((item) => html`<li class=${item.status === 'in_doubt' ? 'doubt' : 'awaiting'}>
        <span class="open-time">${entryTime(item.started_at)}</span>
        <span class="open-charge">${item.action === 'refund' && html`<span class="tag">${t.refund.tag}</span> `}${String(item.charge_id ?? '')}</span>
        <span class="open-amount">${entryAmount(item.amount)}</span>
        <${Why} item=${item} />
      </li>`)}
    </ul>`}
    <div class="actions">
      ${awaiting > 0 && html`<button type="button" class="ghost" disabled=${retrying} onClick=${retry}>
        ${retrying ? t.idle.retrying : t.idle.retry}</button>`}
    </div>
  </div>`;
}

export function IdlePanel({ info, status, onStatus, openToday, openPicker, openLogout }) {
  const port = configuredPort(info);
  const [device, setDevice] = useState(undefined);
  const mounted = useMounted();
  const screen = useRef(null);
  const problem = journalProblem(status);
  const stopped = Boolean(problem && problem.acknowledge);
  useMainActionFocus(screen, stopped);
  // What the operator's last "Record now" did; it stays when nothing is
  // left to record.
  const [result, setResult] = useState('');

  useEffect(() => {
    setDevice(undefined);
    if (port === '') return;
    client.listPorts().then(
      (ports) => {
        if (!mounted.current || !Array.isArray(ports)) return;
        const match = ports.find((p) => p && p.name === port);
        const named = match && typeof match.device === 'string' && match.device !== '';
        setDevice(named ? match.device : undefined);
      },
      () => {},
    );
  }, [port]);

  const label = device ?? (port !== '' ? port : t.idle.noTerminal);
  const connected = info && info.connected === true;
  return html`<div class="screen" ref=${screen}>
    <nav class="idle-tools">
      <button type="button" class="ghost" data-main onClick=${openToday}>${t.idle.today}</button>
      <button type="button" class="ghost" onClick=${openPicker}>${t.idle.terminal}</button>
      <button type="button" class="ghost" onClick=${openLogout}>${t.idle.signOut}</button>
    </nav>
    <section class="reader idle">
      <div class="reader-icon"><${ReaderIcon} /></div>
      <h1>${problem ? t.idle.stopped : t.idle.title}</h1>
      <div class="idle-notices" aria-live="polite">
        ${info && info.sdk_supported === false &&
        html`<div class="banner warn">${t.idle.sdkMissing}</div>`}
        <${GettingReady} status=${status} />
        ${problem && html`<${JournalProblem} problem=${problem} onStatus=${onStatus} />`}
        <${MoneyNotice} status=${status} onStatus=${onStatus} setResult=${setResult} />
        <p class="hint money-result" role="status">${result}</p>
      </div>
    </section>
    <div class="corner-terminal">
      <span class=${connected ? 'dot on' : 'dot'}></span><span>${label}</span>
    </div>
  </div>`;
}
