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

// "/charges/" and the id as one path segment. Plain characters (letters,
// digits, "-", "_", ".", "~") and each %XX the link already carried go in
// unchanged (escaping those again would name another charge); anything else
// is escaped, and an id of dots only is escaped whole, so that an id from
// outside can never point the request at another path of the billing service.
export function chargePath(id, rest = '') {
  const text = String(id);
  let segment = text.replace(/%[0-9A-Fa-f]{2}|[^A-Za-z0-9._~-]/gu,
    (part) => (part.length === 3 && part[0] === '%' ? part : encodeURIComponent(part)));
  if (/^(?:\.|%2[Ee])*$/.test(segment)) segment = segment.replace(/\.|%2[Ee]/g, '%2E');
  return `/charges/${segment}${rest}`;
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
  pay: (chargeId, amount, userReference, method, installments) =>
    invoke('terminal_pay', { chargeId, amount, userReference, method, installments }),
  refund: (chargeId, transactionCode) => invoke('terminal_refund', { chargeId, transactionCode }),
  cancelPayment: (chargeId) => invoke('cancel_terminal', { chargeId }),
  recordSale: (chargeId) => invoke('record_sale', { chargeId }),
  recordRefund: (chargeId) => invoke('record_refund', { chargeId }),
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
