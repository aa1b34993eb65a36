// Small shared routines of the screens: money, error texts, the payment terms
// and user reference of a charge, avatar initials. Charges come from outside,
// so every reader here tolerates missing or oddly typed fields.

const NO_AMOUNT = '—';

// An amount in minor units as a number, or NaN. Numbers pass; text holding a
// plain decimal number is read; anything else is not an amount.
export function minorUnits(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN;
  if (typeof value === 'string' && /^\s*-?\d+(\.\d+)?\s*$/.test(value)) return Number(value);
  return NaN;
}

function currencyCode(currency) {
  return typeof currency === 'string' && currency.trim() !== '' ? currency.trim() : 'brl';
}

// Minor units → the locale's standard currency format. No currency means reais.
export function formatMoney(amount, currency, locale = 'pt-BR') {
  const minor = minorUnits(amount);
  if (Number.isNaN(minor)) return NO_AMOUNT;
  const code = currencyCode(currency).toUpperCase();
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency: code }).format(minor / 100);
  } catch {
    // A code Intl does not know: show the number with the code in front.
    const number = new Intl.NumberFormat(locale, {
      minimumFractionDigits: 2,
      maximumFractionDigits: 2,
    }).format(minor / 100);
    return `${code} ${number}`;
  }
}

// The amount split into n instalments of whole minor units, as the card
// terminal splits it: every instalment the floor of the share, the first one
// carrying the odd cents, so the instalments add up to the total.
export function installmentShares(amount, count) {
  const minor = minorUnits(amount);
  if (Number.isNaN(minor) || !Number.isSafeInteger(count) || count < 1) return null;
  const each = Math.floor(minor / count);
  return { count, each, first: minor - each * (count - 1) };
}

// "3x of R$33.33" ("3x de R$ 33,33"), and the first instalment's amount when
// it carries the odd cents: "3x of R$33.33 (the first R$33.34)". `words` are
// the interface's: { times(n, each), firstCarries(text, first) }.
export function installmentsText(amount, count, currency, locale, words) {
  const shares = installmentShares(amount, count);
  const each = formatMoney(shares ? shares.each : NaN, currency, locale);
  const text = words.times(count, each);
  if (!shares || shares.first === shares.each) return text;
  return words.firstCarries(text, formatMoney(shares.first, currency, locale));
}

// A transaction code as the printed slip groups it: blocks of four.
export function groupedCode(code) {
  return String(code).replace(/\s+/g, '').replace(/(.{4})(?=.)/gu, '$1 ');
}

// How a rejection is shown: strings unchanged, errors (and error-like objects
// from the bridge) by their message, anything else as its text form.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof error.message === 'string') {
    return error.message;
  }
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The charge's payment terms: its own tap_to_pay, else the one in metadata.
export function termsOf(charge) {
  if (!isRecord(charge)) return undefined;
  if (isRecord(charge.tap_to_pay)) return charge.tap_to_pay;
  if (isRecord(charge.metadata) && isRecord(charge.metadata.tap_to_pay)) {
    return charge.metadata.tap_to_pay;
  }
  return undefined;
}

// Method and instalments for the terminal: debit only when the terms say so,
// always one instalment for debit, at least one for credit.
export function paymentTerms(terms) {
  const type = isRecord(terms) && typeof terms.type === 'string' ? terms.type.toLowerCase() : '';
  if (type === 'debit') return { method: 'debit', installments: 1 };
  const given = isRecord(terms) ? terms.installments : undefined;
  const count = Number.isSafeInteger(given) ? given : 1;
  return { method: 'credit', installments: Math.max(count, 1) };
}

// The reference sent with a payment: the terms' user_reference when there is
// one, else the last ten letters and digits of the charge id.
export function deriveUserReference(charge) {
  const terms = termsOf(charge);
  if (terms && typeof terms.user_reference === 'string' && terms.user_reference !== '') {
    return terms.user_reference;
  }
  const id = isRecord(charge) && (typeof charge.id === 'string' || typeof charge.id === 'number')
    ? String(charge.id)
    : '';
  return id.replace(/[^A-Za-z0-9]/g, '').slice(-10);
}

// Two letters for the avatar: the first character of the first two words of
// the name, else of the e-mail address, else "?".
export function initials(name, email) {
  const source = [name, email].find((s) => typeof s === 'string' && s.trim() !== '') ?? '?';
  return source
    .split(' ')
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join('')
    .toUpperCase();
}

// How a charge is named in a sentence: its description, else its item, else
// its customer, with its amount; its id when it has none of these.
export function chargeName(charge, id, locale = 'pt-BR') {
  const text = (v) => (typeof v === 'string' ? v.trim() : '');
  const customer = isRecord(charge.customer) ? text(charge.customer.name) || text(charge.customer.email) : '';
  const item = isRecord(charge.item) ? text(charge.item.name) : '';
  const label = text(charge.description) || item || customer || String(id);
  const amount = formatMoney(charge.amount, charge.currency, locale);
  return amount === NO_AMOUNT ? label : `${label}, ${amount}`;
}
