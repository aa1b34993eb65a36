// What a failure reads like on screen. The shell hands the page its
// failures as texts: sentences of its own, the billing service's error
// codes ("not_found"), a status it could not read ("Erro 500"), the session's
// end, and the card terminal's own words (often in capitals). Here each
// becomes a heading and a sentence in the interface's language, with the raw
// code kept aside to be shown small.
import { errorText } from './format.js';

// The shell's text for a session that could not be renewed, in both of its
// languages: the shell's language may differ from the page's.
const SESSION_EXPIRED = ['Sessão expirada. Entre de novo.', 'Session expired. Sign in again.'];
const NO_CONNECTION = ['Sem conexão', 'No connection'];
const STATUS = /^Erro (\d{3})$/;
const CODE = /^[a-z][a-z0-9]*(?:[_.][a-z0-9]+)+$/;
const NOT_FOUND = new Set(['not_found', 'charge_not_found']);
const NO_ACCESS = new Set(['forbidden', 'unauthorized', 'access_denied']);

// { kind, heading, text, code }: kind "session" for a lost session, "billing"
// for the billing service's own failures, "other" for the shell's sentences.
export function describeFailure(rejection, t, fallbackHeading) {
  const raw = errorText(rejection).trim();
  const e = t.errors;
  if (SESSION_EXPIRED.includes(raw)) {
    return { kind: 'session', heading: e.sessionTitle, text: e.session, code: '' };
  }
  if (NO_CONNECTION.includes(raw)) {
    return { kind: 'billing', heading: e.offlineTitle, text: e.offline, code: '' };
  }
  const status = raw.match(STATUS);
  if (status) {
    const n = Number(status[1]);
    const code = `HTTP ${n}`;
    if (n === 404) return { kind: 'billing', heading: e.notFoundTitle, text: e.notFound, code };
    if (n === 401 || n === 403) {
      return { kind: 'billing', heading: e.noAccessTitle, text: e.noAccess, code };
    }
    if (n >= 500) return { kind: 'billing', heading: e.billingDownTitle, text: e.billingDown, code };
    return { kind: 'billing', heading: e.refusedTitle, text: e.refused, code };
  }
  if (CODE.test(raw) || NOT_FOUND.has(raw) || NO_ACCESS.has(raw)) {
    if (NOT_FOUND.has(raw)) return { kind: 'billing', heading: e.notFoundTitle, text: e.notFound, code: raw };
    if (NO_ACCESS.has(raw)) return { kind: 'billing', heading: e.noAccessTitle, text: e.noAccess, code: raw };
    return { kind: 'billing', heading: e.refusedTitle, text: e.refused, code: raw };
  }
  // The shell's own sentence; a technical detail in brackets at its end goes
  // to the small code line.
  const { text, detail } = splitDetail(raw);
  return { kind: 'other', heading: fallbackHeading, text, code: detail };
}

// The short form of a failure for the small line under a sentence: the
// code it came with, else its own text.
export function failureCode(rejection) {
  const raw = errorText(rejection).trim();
  const status = raw.match(STATUS);
  return status ? `HTTP ${status[1]}` : raw;
}

// A sign-in that failed, as { text, code }: the accounts service's error
// codes (from the browser's return or its token answer) and statuses become
// sentences; the shell's own sentences stay as they are.
export function describeSignInFailure(rejection, t) {
  const raw = errorText(rejection).trim();
  const status = raw.match(STATUS);
  if (status) {
    const n = Number(status[1]);
    return { text: n >= 500 ? t.login.down : t.login.refused, code: `HTTP ${n}` };
  }
  if (raw === 'access_denied') return { text: t.login.denied, code: raw };
  if (CODE.test(raw) || /^[a-z]+$/.test(raw)) return { text: t.login.refused, code: raw };
  return { text: sentence(raw), code: '' };
}

// A text ended with a full stop unless it already ends a sentence.
export function sentence(text) {
  const trimmed = text.trim();
  if (trimmed === '' || /[.!?…:]["”»)]?$/.test(trimmed)) return trimmed;
  return `${trimmed}.`;
}

// The terminal's words as a sentence: capitals (its display's style) become
// a capital letter and lower case; words with digits stay as they are.
export function terminalWords(text) {
  const trimmed = String(text ?? '').trim().replace(/\s+/g, ' ');
  if (trimmed === '' || /\p{Ll}/u.test(trimmed)) return trimmed;
  const lower = trimmed.split(' ').map((w) => (/\d/.test(w) ? w : w.toLocaleLowerCase('pt-BR')))
    .join(' ');
  return lower.charAt(0).toLocaleUpperCase('pt-BR') + lower.slice(1);
}

// The terminal's words quoted and ended: “Saldo insuficiente.”
export function quoteTerminal(text) {
  const words = terminalWords(text);
  return words === '' ? '' : `“${sentence(words)}”`;
}

// A failed payment's message split into the shell's sentence and the
// terminal's own words after it (the part in capitals): "Communication …
// (timeout). TEMPO ESGOTADO" → { own: "Communication … (timeout).",
// terminal: "TEMPO ESGOTADO" }.
export function splitTerminalMessage(message) {
  const text = String(message ?? '').trim();
  if (text === '') return { own: '', terminal: '' };
  if (!/\p{Ll}/u.test(text)) return { own: '', terminal: text };
  const match = text.match(/^(.*[.!?])\s+([^\p{Ll}]*\p{Lu}[^\p{Ll}]*)$/u);
  if (match) return { own: match[1], terminal: match[2] };
  return { own: text, terminal: '' };
}

// A shell sentence with a technical detail in brackets at its end ("… failed
// (timeout).", "Couldn't charge … (unable to open database file)") split
// into the sentence and the detail: the detail is shown small below it, for
// support, never inside the sentence a person reads.
export function splitDetail(text) {
  const trimmed = String(text ?? '').trim();
  const body = trimmed.replace(/[.!?…]$/u, '');
  if (!body.endsWith(')')) return { text: sentence(trimmed), detail: '' };
  // The bracket that opens the last one, nested brackets inside it skipped.
  let depth = 0;
  let open = -1;
  for (let i = body.length - 1; i >= 0; i -= 1) {
    if (body[i] === ')') depth += 1;
    else if (body[i] === '(' && --depth === 0) {
      open = i;
      break;
    }
  }
  const before = open > 0 ? body.slice(0, open).trim() : '';
  if (before === '') return { text: sentence(trimmed), detail: '' };
  return { text: sentence(before), detail: splitDetail(body.slice(open + 1, -1)).text.replace(/\.$/, '') };
}

// What a failed payment's own part reads like: the terminal that stopped
// answering (the shell's sentence marked "(timeout)", in either of its
// languages) in the interface's words, else the shell's sentence without its
// bracketed detail. The code line carries the SDK's code and that detail.
export function describeTerminalFailure(own, code, t) {
  const { text, detail } = splitDetail(own);
  const timedOut = /^time-?out$/i.test(detail);
  const parts = [Number.isInteger(code) && code !== 0 ? String(code) : '', detail].filter(Boolean);
  return { text: timedOut ? t.charge.noAnswer : text, code: parts.join(' · ') };
}

// A rejection shown inside another sentence (a note, a retry's result): the
// failure's sentence, its code kept apart.
export function failureSentence(rejection, t) {
  const failure = describeFailure(rejection, t, '');
  if (failure.kind !== 'other') return { text: sentence(failure.heading), code: failure.code };
  return { text: failure.text, code: failure.code };
}
