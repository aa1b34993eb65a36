// The receipt summary beside a flow: lines, customer, terms and total.
//
// A charge comes from outside and may carry any number of lines and texts of
// any length: the receipt shows the first MAX_LINES lines and "and N more",
// and clips every text at its own bound with an ellipsis, so that a charge of
// 100,000 lines shows at once and the total stays in view. A list longer than
// its room scrolls, by keyboard too (it takes a Tab stop then), and says that
// more lines follow below.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { html } from '../html.js';
import { formatMoney, initials, installmentsText, minorUnits } from '../format.js';
import { t } from '../lang.js';
import { isRecord, textOf } from './panel.js';

export const MAX_LINES = 300;
export const MAX_NAME = 80;
export const MAX_TITLE = 160;
export const MAX_NOTE = 240;

// The text cut at `max` characters (whole code points) with an ellipsis.
export function clip(text, max) {
  const value = String(text ?? '');
  if (value.length <= max) return value;
  const points = Array.from(value.slice(0, max * 2));
  return points.length <= max ? value : `${points.slice(0, max - 1).join('').trimEnd()}…`;
}

function nonEmpty(value) {
  return typeof value === 'string' && value.trim() !== '';
}

function itemName(charge) {
  return isRecord(charge.item) && nonEmpty(charge.item.name) ? charge.item.name : '';
}

// The receipt's lines: the charge's line items (the first MAX_LINES of them,
// with how many more there are), or one line for the charge.
export function receiptLines(charge) {
  const items = isRecord(charge.metadata) ? charge.metadata.line_items : undefined;
  if (Array.isArray(items) && items.length > 0) {
    const lines = [];
    for (let i = 0; i < items.length && i < MAX_LINES; i += 1) {
      const item = isRecord(items[i]) ? items[i] : {};
      const quantity = minorUnits(item.quantity);
      lines.push({
        title: clip(textOf(item.title), MAX_TITLE),
        amount: item.amount,
        quantity: Number.isNaN(quantity) ? 1 : quantity,
        description: nonEmpty(item.description) ? clip(item.description, MAX_NOTE) : '',
      });
    }
    return { lines, more: items.length - lines.length };
  }
  const title = itemName(charge) || (nonEmpty(charge.description) ? charge.description : '')
    || t.receipt.fallback;
  return { lines: [{ title: clip(title, MAX_TITLE), amount: charge.amount, quantity: 1, description: '' }],
    more: 0 };
}

// A money figure that may break only after one of its group or decimal
// separators: a column too narrow for the whole figure wraps it there
// instead of cutting it off. The text itself stays as formatted.
function figure(text) {
  return text.split(/(?<=[.,])/).flatMap((part, i) => (i === 0 ? [part] : [html`<wbr />`, part]));
}

function lineAmount(line, currency) {
  const unit = minorUnits(line.amount);
  if (unit === 0) return t.receipt.free;
  return formatMoney(unit * line.quantity, currency, t.locale);
}

function Customer({ customer }) {
  if (!isRecord(customer)) return null;
  const name = nonEmpty(customer.name) ? clip(customer.name.trim(), MAX_NAME) : '';
  const email = nonEmpty(customer.email) ? clip(customer.email.trim(), MAX_NAME) : '';
  if (!name && !email) return null;
  return html`<div class="customer">
    <span class="avatar" aria-hidden="true">${initials(name, email)}</span>
    <div>
      <div class="strong">${name || email}</div>
      ${name && email && html`<div class="small muted">${email}</div>`}
    </div>
  </div>`;
}

// Whether the list is longer than its room, and whether lines follow below
// what is in view; measured again on scroll and on every resize.
function useOverflow(ref) {
  const [state, setState] = useState({ scrolls: false, below: false });
  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return undefined;
    const measure = () => {
      const scrolls = list.scrollHeight > list.clientHeight + 1;
      const below = scrolls && list.scrollTop + list.clientHeight < list.scrollHeight - 1;
      setState((old) => (old.scrolls === scrolls && old.below === below ? old : { scrolls, below }));
    };
    measure();
    list.addEventListener('scroll', measure, { passive: true });
    const observer = new ResizeObserver(measure);
    observer.observe(list);
    return () => {
      list.removeEventListener('scroll', measure);
      observer.disconnect();
    };
  }, []);
  return state;
}

function Items({ lines, more, currency }) {
  const ref = useRef(null);
  const { scrolls, below } = useOverflow(ref);
  return html`<div class=${below ? 'items-wrap below' : 'items-wrap'}>
    <ul class="items" ref=${ref} tabindex=${scrolls ? '0' : undefined}
      aria-label=${scrolls ? t.receipt.items : undefined}>
      ${lines.map((line) => html`<li>
        <div class="item-row">
          <span class="item-label">
            <span class="qty">${line.quantity}×</span>
            <span class="item-name">${line.title}</span>
            <span class="leader" aria-hidden="true"></span>
          </span>
          <span class="item-amount">${figure(lineAmount(line, currency))}</span>
        </div>
        ${line.description && html`<div class="item-desc">${line.description}</div>`}
      </li>`)}
      ${more > 0 && html`<li class="items-more">${t.receipt.more(more)}</li>`}
    </ul>
    ${below && html`<p class="more-below" aria-hidden="true">${t.receipt.moreBelow} ↓</p>`}
  </div>`;
}

export function ReceiptSummary({ charge, terms }) {
  if (!isRecord(charge)) return html`<aside class="summary"></aside>`;
  const currency = charge.currency;
  const { lines, more } = receiptLines(charge);
  const name = itemName(charge);
  const showDescription = name && nonEmpty(charge.description) && charge.description !== name;
  // Read out as one value: the figure's line-break points split it in pieces.
  const total = formatMoney(charge.amount, currency, t.locale);
  return html`<aside class="summary">
    <div class="receipt">
      <${Items} lines=${lines} more=${more} currency=${currency} />
      <div class="receipt-footer">
        <${Customer} customer=${charge.customer} />
        <div class="lines">
          ${showDescription && html`<div><span class="muted">${t.receipt.description}</span>
            <span>${clip(charge.description, MAX_NOTE)}</span></div>`}
          ${terms && html`<div><span class="muted">${t.receipt.method}</span>
            <span>${t.methods[terms.method]}</span></div>`}
          ${terms && html`<div><span class="muted">${t.receipt.installments}</span>
            <span>${terms.installments > 1
              ? figure(installmentsText(charge.amount, terms.installments, currency, t.locale, t.receipt))
              : t.receipt.lumpSum}</span></div>`}
        </div>
        <div class="total" role="group" aria-label=${`${t.receipt.total}: ${total}`}>
          <span class="muted" aria-hidden="true">${t.receipt.total}</span>
          <strong elementtiming="charge-amount" aria-hidden="true">${figure(total)}</strong>
        </div>
      </div>
    </div>
  </aside>`;
}
