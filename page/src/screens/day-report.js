// The day report: the day's totals as "Today at this counter" shows them
// (approved sales, refunds and the net, each by payment method, and what is
// still open), and the same report as a document of its own for the shell
// to save as PDF (A4 and an 80 mm roll) and to print. The totals are the
// shell's (journal_today's "totals"); the page only lays them out.
//
// The document is plain HTML with its style inside and no script: every
// value from outside (labels, ids, notes) is escaped here, since the shell
// lays it out in a web engine page. On a page narrower than 100 mm (the
// roll) the operations shrink to time, name, amount and state.
import { html } from '../html.js';
import { formatMoney } from '../format.js';
import { t } from '../lang.js';
import { entryTerms, entryTime } from './money.js';

const METHOD_ORDER = ['credit', 'credit_installments', 'debit', 'voucher', 'unknown'];

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const count = (sum) => (isObject(sum) && Number.isInteger(sum.count) ? sum.count : 0);
const amountOf = (sum) => (isObject(sum) && Number.isInteger(sum.amount) ? sum.amount : 0);

// Minor units in the interface's format, zero and negative amounts too.
export const money = (minor) => formatMoney(Number.isInteger(minor) ? minor : 0, 'brl', t.locale);

// "2026-12-14" as the interface writes a day in full.
export function dayDate(day) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day ?? ''));
  if (!m) return String(day ?? '');
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return date.toLocaleDateString(t.locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
}

// The local day of a Date, as the shell names days.
export function dayOf(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// The day before or after "YYYY-MM-DD".
export function dayStep(day, step) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day ?? ''));
  if (!m) return day;
  return dayOf(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]) + step));
}

// How the charge of an entry is named for a person: its label, else its id.
export function entryName(entry) {
  const label = typeof entry.label === 'string' ? entry.label.trim() : '';
  return label || String(entry.charge_id ?? '');
}

export function stateText(entry) {
  return t.today.states[entry.state] ?? String(entry.state ?? '');
}

// The totals in a fixed shape, whatever the shell sent.
export function readTotals(day) {
  const totals = isObject(day) && isObject(day.totals) ? day.totals : {};
  const methods = (Array.isArray(totals.methods) ? totals.methods : [])
    .filter((m) => isObject(m) && METHOD_ORDER.includes(m.key))
    .sort((a, b) => METHOD_ORDER.indexOf(a.key) - METHOD_ORDER.indexOf(b.key));
  return {
    sales: { count: count(totals.sales), amount: amountOf(totals.sales) },
    refunds: { count: count(totals.refunds), amount: amountOf(totals.refunds) },
    net: Number.isInteger(totals.net) ? totals.net : 0,
    methods: methods.map((m) => ({
      key: m.key,
      sales: { count: count(m.sales), amount: amountOf(m.sales) },
      refunds: { count: count(m.refunds), amount: amountOf(m.refunds) },
      net: Number.isInteger(m.net) ? m.net : 0,
    })),
    awaiting: { count: count(totals.awaiting_recording), amount: amountOf(totals.awaiting_recording) },
    doubt: { count: count(totals.in_doubt), amount: amountOf(totals.in_doubt) },
  };
}

function pendingLines(totals) {
  const lines = [];
  if (totals.awaiting.count > 0) lines.push(t.day.awaiting(totals.awaiting.count, money(totals.awaiting.amount)));
  if (totals.doubt.count > 0) lines.push(t.day.inDoubt(totals.doubt.count, money(totals.doubt.amount)));
  return lines.length > 0 ? lines : [t.day.nothingOpen];
}

// The totals on the screen.
export function DayTotals({ day }) {
  const totals = readTotals(day);
  const figure = (cls, label, amount, n) => html`<div class=${`figure ${cls}`}>
    <dt>${label}</dt>
    <dd><span class="amount">${money(amount)}</span>${n !== undefined && html` <span class="small muted">${t.day.count(n)}</span>`}</dd>
  </div>`;
  return html`<section class="day-totals" aria-labelledby="totals-title">
    <h2 id="totals-title" class="section-title">${t.day.totalsTitle}</h2>
    <dl class="figures">
      ${figure('sales', t.day.sales, totals.sales.amount, totals.sales.count)}
      ${figure('refunds', t.day.refunds, totals.refunds.amount, totals.refunds.count)}
      ${figure('net', t.day.net, totals.net)}
    </dl>
    ${totals.methods.length > 0 && html`<table class="by-method">
      <caption class="section-title">${t.day.byMethod}</caption>
      <thead><tr><th scope="col">${t.day.method}</th><th scope="col" class="num">${t.day.sales}</th>
        <th scope="col" class="num">${t.day.refunds}</th><th scope="col" class="num">${t.day.net}</th></tr></thead>
      <tbody>${totals.methods.map((m) => html`<tr key=${m.key}>
        <th scope="row">${t.day.methods[m.key]}</th>
        <td class="num">${money(m.sales.amount)} <span class="small muted">(${m.sales.count})</span></td>
        <td class="num">${money(m.refunds.amount)} <span class="small muted">(${m.refunds.count})</span></td>
        <td class="num">${money(m.net)}</td>
      </tr>`)}</tbody>
    </table>`}
    <p class="pending"><strong>${t.day.pending}:</strong> ${pendingLines(totals).join(' · ')}</p>
  </section>`;
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);

const REPORT_STYLE = `
  * { box-sizing: border-box; }
  body { margin: 0; font: 10pt/1.35 'DejaVu Sans', 'Segoe UI', Arial, sans-serif; color: #000; }
  h1 { font-size: 15pt; margin: 0 0 2pt; }
  h2 { font-size: 11pt; margin: 12pt 0 4pt; }
  p { margin: 0 0 3pt; }
  .muted { color: #444; }
  table { width: 100%; border-collapse: collapse; }
  th, td { text-align: left; padding: 2.5pt 4pt; border-bottom: 0.5pt solid #999; vertical-align: top; }
  th { font-weight: 600; }
  .num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
  .id { font-family: 'DejaVu Sans Mono', monospace; font-size: 7.5pt; color: #444; overflow-wrap: anywhere; }
  .figures td { font-size: 11pt; }
  .figures .net td { font-weight: 700; border-bottom: 1pt solid #000; }
  tr { break-inside: avoid; }
  @media (max-width: 100mm) {
    body { font-size: 8pt; }
    h1 { font-size: 11pt; }
    h2 { font-size: 9pt; margin-top: 8pt; }
    th, td { padding: 1.5pt 1pt; }
    table { table-layout: fixed; }
    th, td { overflow-wrap: anywhere; }
    .num { white-space: normal; }
    .n { display: block; }
    .wide { display: none; }
  }
`;

// The report as a document of its own (the shell's PDF and print).
export function reportHtml(day, madeAt = new Date()) {
  const totals = readTotals(day);
  const entries = Array.isArray(day && day.entries) ? day.entries.filter(isObject) : [];
  const date = dayDate(day && day.day);
  const time = madeAt.toLocaleString(t.locale, { dateStyle: 'short', timeStyle: 'short', hourCycle: 'h23' });
  const e = escapeHtml;
  const row = (label, amount, n, cls = '') => `<tr class="${cls}"><td>${e(label)}</td>
    <td class="num">${n === undefined ? '' : e(t.day.count(n))}</td><td class="num">${e(money(amount))}</td></tr>`;
  const methods = totals.methods.map((m) => `<tr><td>${e(t.day.methods[m.key])}</td>
    <td class="num">${e(money(m.sales.amount))} <span class="n">(${m.sales.count})</span></td>
    <td class="num">${e(money(m.refunds.amount))} <span class="n">(${m.refunds.count})</span></td>
    <td class="num">${e(money(m.net))}</td></tr>`).join('');
  const operations = entries.map((x) => {
    const name = entryName(x);
    const kind = x.kind === 'refund' || x.action === 'refund' ? t.today.refund : t.day.sale;
    const id = name !== String(x.charge_id ?? '') ? `<div class="id">${e(x.charge_id)}</div>` : '';
    const ref = x.terminal_reference ? `<div class="id">${e(t.day.referenceShort(x.terminal_reference))}</div>` : '';
    return `<tr><td>${e(entryTime(x.started_at))}</td><td>${e(kind)}: ${e(name)}${id}${ref}</td>
      <td class="wide">${e(entryTerms(x))}</td><td class="num">${e(Number.isInteger(x.amount) && x.amount > 0 ? money(x.amount) : '—')}</td>
      <td>${e(stateText(x))}</td><td class="wide id">${e(x.transaction_code || '—')}</td></tr>`;
  }).join('');
  return `<!doctype html>
<html lang="${e(t.htmlLang)}"><head><meta charset="utf-8"><title>${e(t.day.reportOf(date))}</title>
<style>${REPORT_STYLE}</style></head>
<body>
<h1>${e(t.day.reportTitle)}</h1>
<p>${e(date)}</p>
<p class="muted">${e(t.day.madeAt(time))}</p>
<h2>${e(t.day.totalsTitle)}</h2>
<table class="figures"><tbody>
${row(t.day.sales, totals.sales.amount, totals.sales.count)}
${row(t.day.refunds, totals.refunds.amount, totals.refunds.count)}
${row(t.day.net, totals.net, undefined, 'net')}
</tbody></table>
${methods && `<h2>${e(t.day.byMethod)}</h2>
<table><thead><tr><th>${e(t.day.method)}</th><th class="num">${e(t.day.sales)}</th>
<th class="num">${e(t.day.refunds)}</th><th class="num">${e(t.day.net)}</th></tr></thead><tbody>${methods}</tbody></table>`}
<h2>${e(t.day.pending)}</h2>
${pendingLines(totals).map((line) => `<p>${e(line)}</p>`).join('')}
<h2>${e(t.day.operations)}</h2>
${entries.length === 0 ? `<p>${e(t.day.emptyDay)}</p>` : `<table><thead><tr><th>${e(t.today.time)}</th>
<th>${e(t.today.charge)}</th><th class="wide">${e(t.today.method)}</th><th class="num">${e(t.today.amount)}</th>
<th>${e(t.today.state)}</th><th class="wide">${e(t.today.code)}</th></tr></thead><tbody>${operations}</tbody></table>`}
</body></html>`;
}
