// The command client: every call of the page to the shell goes through here,
// and through the shell's bridge object only.

function bridge() {
  const b = globalThis.__tarvo;
  if (!b) throw new Error('shell bridge missing');
  return b;
}

function invoke(name, args = {}) {
  try {
    return Promise.resolve(bridge().invoke(name, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

const UNRESERVED = /^[A-Za-z0-9._~-]$/;
const utf8 = new TextEncoder();

// A charge's one name, the same as the shell's (session/charge_path.hpp):
// the id as the billing service decodes it, written as one path segment.
// Each valid %XX the link carried is decoded once; then letters, digits and
// "-", "_", ".", "~" stand bare and every other byte ("%" not starting an
// escape included) is written %XX in upper case; an id of dots only is
// written %2E per dot. So "a%20b", "a b" and "%61%20b" are all "a%20b", and
// nothing in an id from outside can point a request at another path of the
// billing service. Normalising the result again changes nothing.
// The payment, its cancel, its record and its refund all go by this name,
// so the shell's desk finds each of them whatever escapes the link carried.
export function chargeKey(id) {
  const bytes = [];
  for (const part of String(id).split(/(%[0-9A-Fa-f]{2})/u)) {
    if (/^%[0-9A-Fa-f]{2}$/u.test(part)) bytes.push(parseInt(part.slice(1), 16));
    else for (const b of utf8.encode(part)) bytes.push(b);
  }
  if (bytes.length > 0 && bytes.every((b) => b === 0x2e)) return '%2E'.repeat(bytes.length);
  return bytes.map((b) => {
    const c = String.fromCharCode(b);
    return UNRESERVED.test(c) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  }).join('');
}

// "/charges/" and the charge's one name (chargeKey) as the one path segment.
export function chargePath(id, rest = '') {
  return `/charges/${chargeKey(id)}${rest}`;
}

// A request to the billing service, made by the shell on the page's behalf.
// The path is built by the caller; charge ids go through chargePath above.
export function billingRequest(method, path, body) {
  return invoke('billing', { method, path, body: body === undefined ? null : body });
}

export const client = {
  info: () => invoke('app_info'),
  login: () => invoke('login'),
  logout: () => invoke('logout'),
  updateSettings: (patch) => invoke('update_settings', { patch }),
  hideWindow: () => invoke('hide_window'),
  // At rest: the idle screen, no flow, no dialog. Only then may the shell
  // freeze and discard the page while the window is hidden.
  setResting: (resting) => invoke('set_page_resting', { resting }),
  setFullscreen: (on) => invoke('set_window_fullscreen', { on }),
  toggleMaximize: () => invoke('toggle_maximize'),
  cancelTerminal: () => invoke('cancel_terminal'),
  takeChargeLink: () => invoke('take_charge_link'),
  listPorts: () => invoke('list_ports'),
  connectTerminal: () => invoke('connect_terminal'),
  // The money path is the shell's: it journals each payment and refund
  // before the terminal is asked and records the result in billing itself
  // (recordSale, recordRefund), so a reloaded page loses nothing.
  // Each names the charge by its one name (chargeKey above): give it the
  // link's id, the one the charge was fetched with. The shell pays the
  // amount and terms of the charge it fetches itself; a payment whose figures
  // differ from billing's is refused before the terminal is asked.
  pay: (chargeId, amount, userReference, method, installments) => invoke('terminal_pay',
    { chargeId: chargeKey(chargeId), amount, userReference, method, installments }),
  refund: (chargeId, transactionCode) =>
    invoke('terminal_refund', { chargeId: chargeKey(chargeId), transactionCode }),
  cancelPayment: (chargeId) => invoke('cancel_terminal', { chargeId: chargeKey(chargeId) }),
  recordSale: (chargeId) => invoke('record_sale', { chargeId: chargeKey(chargeId) }),
  recordRefund: (chargeId) => invoke('record_refund', { chargeId: chargeKey(chargeId) }),
  moneyStatus: () => invoke('money_status'),
  retryRecording: () => invoke('retry_recording'),
  // A day's operations and totals; no day: today, with every open entry.
  journalToday: (day) => invoke('journal_today', day ? { day } : {}),
  // The day report into the documents folder (spreadsheet files from the
  // journal, PDFs of `html`), and to the system's print dialog.
  saveDayReport: (day, language, html) => invoke('save_day_report', { day, language, html }),
  printDayReport: (html) => invoke('print_day_report', { html }),
  resolveDoubt: (entryId, charged, transactionCode) =>
    invoke('resolve_doubt', { entryId, charged, transactionCode }),
  acknowledgeJournalProblem: () => invoke('acknowledge_journal_problem'),
  charge: (id) => billingRequest('GET', chargePath(id)),
};

// The program's version string, from the shell.
export function appVersion() {
  try {
    return Promise.resolve(bridge().getVersion());
  } catch (error) {
    return Promise.reject(error);
  }
}

export function startDragging() {
  try {
    bridge().startDragging();
  } catch {
    // Without a shell there is no window to drag.
  }
}

// Subscribe to a shell event; resolves to the function that unsubscribes.
export function listen(event, handler) {
  try {
    return Promise.resolve(bridge().listen(event, handler));
  } catch (error) {
    return Promise.reject(error);
  }
}
