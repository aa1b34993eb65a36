// The receipt summary beside a flow: lines, customer, terms and total.
import { html } from '../html.js';
import { formatMoney, initials, installmentsText, minorUnits } from '../format.js';
import { t } from '../lang.js';
import { isRecord, textOf } from './panel.js';

function nonEmpty(value) {
  return typeof value === 'string' && value.trim() !== '';
}

function itemName(charge) {
  return isRecord(charge.item) && nonEmpty(charge.item.name) ? charge.item.name : '';
}

// The receipt's lines: the charge's line items, or one line for the charge.
export function receiptLines(charge) {
  const items = isRecord(charge.metadata) ? charge.metadata.line_items : undefined;
  if (Array.isArray(items) && items.length > 0) {
    return items.map((raw) => {
      const item = isRecord(raw) ? raw : {};
      const quantity = minorUnits(item.quantity);
      return {
        title: textOf(item.title),
        amount: item.amount,
        quantity: Number.isNaN(quantity) ? 1 : quantity,
        description: nonEmpty(item.description) ? item.description : '',
      };
    });
  }
  const title = itemName(charge) || (nonEmpty(charge.description) ? charge.description : '')
    || t.receipt.fallback;
  return [{ title, amount: charge.amount, quantity: 1, description: '' }];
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
  const name = nonEmpty(customer.name) ? customer.name : '';
  const email = nonEmpty(customer.email) ? customer.email : '';
  if (!name && !email) return null;
  return html`<div class="customer">
    <span class="avatar" aria-hidden="true">${initials(name, email)}</span>
    <div>
      <div class="strong">${name || email}</div>
      ${name && email && html`<div class="small muted">${email}</div>`}
    </div>
  </div>`;
}

export function ReceiptSummary({ charge, terms }) {
  if (!isRecord(charge)) return html`<aside class="summary"></aside>`;
  const currency = charge.currency;
  const lines = receiptLines(charge);
  const name = itemName(charge);
  const showDescription = name && nonEmpty(charge.description) && charge.description !== name;
  // Read out as one value: the figure's line-break points split it in pieces.
  const total = formatMoney(charge.amount, currency, t.locale);
  return html`<aside class="summary">
    <div class="receipt">
      <ul class="items">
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
      </ul>
      <div class="receipt-footer">
        <${Customer} customer=${charge.customer} />
        <div class="lines">
          ${showDescription && html`<div><span class="muted">${t.receipt.description}</span>
            <span>${charge.description}</span></div>`}
          ${terms && html`<div><span class="muted">${t.receipt.method}</span>
            <span>${t.methods[terms.method]}</span></div>`}
          ${terms && html`<div><span class="muted">${t.receipt.installments}</span>
            <span>${terms.installments > 1
              ? figure(installmentsText(charge.amount, terms.installments, currency, t.locale))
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
