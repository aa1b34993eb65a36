// The page's English texts. Entries that take an argument are functions;
// every other entry is a plain string. texts-pt.js has the same shape.
import { versionPart } from './text-parts.js';

export const en = {
  locale: 'en-US',
  htmlLang: 'en',
  methods: { credit: 'Credit', debit: 'Debit', voucher: 'Voucher' },
  idle: {
    title: 'Waiting for a charge',
    noTerminal: 'No card terminal',
    sdkMissing: 'The card terminal SDK only exists for Windows and Linux.',
    awaiting: (n) => (n === 1 ? '1 sale awaiting recording in Billing.'
      : `${n} sales awaiting recording in Billing.`),
    inDoubt: (n) => (n === 1 ? '1 charge not confirmed by the card terminal — check before charging again.'
      : `${n} charges not confirmed by the card terminal — check before charging again.`),
    whyAwaiting: (note) => (note ? `Awaiting Billing: ${note}` : 'Awaiting recording in Billing'),
    whyDoubt: 'Not confirmed by the card terminal',
    retry: 'Record now',
    retrying: 'Recording…',
    retried: (recorded, left) => {
      const done = recorded === 1 ? '1 sale recorded' : `${recorded} sales recorded`;
      if (left === 0) return `${done}. Nothing is left to record.`;
      return `${done}; Billing still didn't take ${left === 1 ? '1 sale' : `${left} sales`}.`;
    },
    retryFailed: (error) => `Couldn't record now: ${error}`,
    today: 'Today at this counter…',
    terminal: 'Choose card terminal…',
    signOut: 'Sign out…',
  },
  logout: {
    title: 'Sign out?',
    text: 'The app stops receiving charges until someone signs in again.',
    confirm: 'Sign out',
  },
  receipt: {
    fallback: 'In-person charge',
    description: 'Description',
    method: 'Method',
    installments: 'Installments',
    lumpSum: 'Single payment',
    free: 'Free',
    total: 'Total',
  },
  actions: {
    cancel: 'Cancel',
    close: 'Close',
    retry: 'Try again',
    closing: 'Closing…',
    connect: 'Connect',
    back: 'Back',
    confirm: 'Confirm',
  },
  charge: {
    preparing: 'Preparing the card terminal…',
    present: 'Tap or insert the card',
    amountLabel: 'Amount to pay',
    confirming: 'Approved — recording in Billing…',
    approved: 'Payment approved',
    receipt: 'Hand the receipt to the customer.',
    billingFailed: "The sale was approved, but Billing didn't confirm it yet. The app records it " +
      'by itself as soon as Billing answers.',
    declined: (reason) => (reason ? `Declined — ${reason}` : 'Declined'),
    declinedText: 'No sale was made. Ask for another card or another way to pay.',
    cancelled: 'Payment cancelled',
    cancelledText: 'Nothing was charged. You can charge again.',
    failed: 'Payment not completed',
    failedText: 'No sale was approved — you can try again.',
    inDoubt: 'Check the card terminal',
    inDoubtText: "The card terminal didn't confirm whether a sale was made. Trying again asks the " +
      'terminal before charging.',
    terminalSaid: (quoted) => `The card terminal said: ${quoted}`,
    recovered: 'This sale had already been approved on the card terminal; the card was not charged again.',
    waitingLink: (name) =>
      `Another charge arrived: ${name}. It opens when this one ends — to open it now, cancel this one.`,
    alreadyPaid: 'This charge is already paid.',
    notPending: 'This charge is no longer waiting for payment.',
    pickTerminal: 'Choose the card terminal to charge.',
    error: "Couldn't charge",
    askCancel: 'Cancel this payment?',
    askCancelText: 'The card terminal is asked to stop. If the customer already confirmed on ' +
      'the terminal, the sale may still go through.',
    keepWaiting: 'Keep waiting',
    cancelPayment: 'Cancel payment',
    card: 'Card',
    authorization: 'Authorization',
    nsu: 'NSU',
    time: 'Time',
  },
  refund: {
    tag: 'Refund',
    follow: 'Follow the instructions on the card terminal',
    amountLabel: 'Amount to refund',
    confirming: 'Refunded — recording in Billing…',
    done: 'Sale refunded',
    back: "The amount goes back to the customer's card.",
    billingFailed: "Refunded on the card terminal, but Billing didn't record it yet. " +
      'The app records it by itself as soon as Billing answers.',
    already: 'This charge is already refunded.',
    onlyPaid: 'Only paid charges can be refunded.',
    pickTerminal: 'Choose the card terminal to refund.',
    error: "Couldn't refund",
  },
  errors: {
    sessionTitle: 'Session expired',
    session: 'Sign in again to go on; nothing was charged in the meantime.',
    signIn: 'Sign in',
    notFoundTitle: 'Charge not found',
    notFound: 'Billing has no charge for this link. Check the link, or create the charge again.',
    noAccessTitle: 'No access to this charge',
    noAccess: 'This account or organization may not open this charge.',
    billingDownTitle: "Billing isn't answering",
    billingDown: 'The billing service had a problem. Try again in a moment.',
    refusedTitle: 'Billing refused the request',
    refused: "The billing service didn't accept this request.",
    offlineTitle: 'No connection',
    offline: "Couldn't reach the billing service. Check the internet connection and try again.",
    code: (code) => `Code: ${code}`,
  },
  today: {
    title: 'Today at this counter',
    empty: 'No payments or refunds today.',
    loadFailed: "Couldn't read today's journal.",
    time: 'Time',
    charge: 'Charge',
    amount: 'Amount',
    method: 'Method',
    state: 'State',
    code: 'Transaction code',
    note: 'Note',
    states: {
      recorded: 'Recorded',
      awaiting_recording: 'Awaiting recording',
      in_doubt: 'In doubt',
      no_sale: 'No sale',
      refunded: 'Refunded',
    },
    refund: 'Refund',
    installments: (n) => `${n} installments`,
    charged: 'The customer was charged',
    notCharged: 'The customer was not charged',
    chargedText: (charge, amount) =>
      `Type the transaction code printed on the card terminal's receipt for ${charge} (${amount}). ` +
      'The sale is then recorded in Billing.',
    codeLabel: 'Transaction code',
    codeRule: 'Letters, digits, "-" and "_", up to 32.',
    notChargedText: (charge, amount) =>
      `The entry for ${charge} (${amount}) is closed as no sale and the charge can be paid again. ` +
      "Check the card terminal's receipts before you confirm.",
    resolved: (who, time) => `Settled by ${who} at ${time}.`,
  },
  problem: {
    title: "The sale journal couldn't be read",
    keptAside: (path) => `File kept aside: ${path}`,
    stopped: 'Payments and refunds stay stopped until you acknowledge.',
    acknowledge: 'Acknowledge and resume',
  },
  terminal: {
    title: 'Card terminal',
    text: 'Paired over Bluetooth with this computer.',
    choose: 'Choose the card terminal',
    refresh: 'Refresh list',
    connecting: 'Connecting…',
    connected: (version) => `Card terminal connected${versionPart(version)}.`,
    noSdk: 'No PlugPag SDK on this system (Windows and Linux only).',
  },
  login: {
    title: 'Counter payments,',
    titleAccent: 'straight to the card terminal.',
    lead:
      'Sign in with your Tarvo account. Sign-in happens in the browser and the app comes back ' +
      'on its own.',
    signIn: 'Sign in with Tarvo',
    waiting: 'Continue in the browser…',
  },
  window: { minimize: 'Minimize', maximize: 'Maximize', restore: 'Restore', close: 'Close' },
};
