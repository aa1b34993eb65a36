// The page's two text tables and the rule that picks one. Entries that take an
// argument are functions; every other entry is a plain string.

const pt = {
  locale: 'pt-BR',
  methods: { credit: 'Crédito', debit: 'Débito', voucher: 'Voucher' },
  idle: {
    title: 'Aguardando cobrança',
    noTerminal: 'Sem maquininha',
    sdkMissing: 'O SDK da maquininha só existe para Windows e Linux.',
    awaiting: (n) => (n === 1 ? '1 venda aguardando registro no Billing.'
      : `${n} vendas aguardando registro no Billing.`),
    inDoubt: (n) => (n === 1 ? '1 cobrança sem confirmação da maquininha — confira antes de cobrar de novo.'
      : `${n} cobranças sem confirmação da maquininha — confira antes de cobrar de novo.`),
    retry: 'Registrar agora',
    retrying: 'Registrando…',
  },
  logout: {
    title: 'Sair da conta?',
    text: 'O app deixa de receber cobranças até alguém entrar de novo.',
    confirm: 'Sair',
  },
  receipt: {
    fallback: 'Cobrança presencial',
    description: 'Descrição',
    method: 'Forma',
    installments: 'Parcelas',
    lumpSum: 'À vista',
    free: 'Grátis',
    total: 'Total',
  },
  actions: {
    cancel: 'Cancelar',
    close: 'Fechar',
    retry: 'Tentar de novo',
    closing: 'Fechando…',
    connect: 'Conectar',
  },
  charge: {
    preparing: 'Preparando a maquininha…',
    present: 'Aproxime ou insira o cartão',
    confirming: 'Aprovado — registrando no Billing…',
    approved: 'Pagamento aprovado',
    receipt: 'Entregue o comprovante ao cliente.',
    billingFailed: (error) =>
      `A venda foi aprovada, mas o Billing não confirmou agora (${error}).`,
    denied: (message) => `Recusado: ${message}`,
    failed: (message) => `${message} Nenhuma venda foi aprovada — pode tentar de novo.`,
    inDoubt: (message) =>
      `${message} A maquininha não confirmou se houve venda: confira a maquininha. Ao tentar de novo, o app consulta a maquininha antes de cobrar.`,
    recovered: 'Esta venda já tinha sido aprovada na maquininha; o cartão não foi cobrado de novo.',
    waitingLink: (id) =>
      `Outra cobrança chegou (${id}). Ela abre quando esta terminar — para abrir agora, cancele esta.`,
    alreadyPaid: 'Esta cobrança já está paga.',
    notPending: 'Esta cobrança não está mais aguardando pagamento.',
    pickTerminal: 'Escolha a maquininha para cobrar.',
    error: 'Não foi possível cobrar',
  },
  refund: {
    follow: 'Siga as instruções na maquininha',
    confirming: 'Estornado — registrando no Billing…',
    done: 'Venda estornada',
    back: 'O valor volta para o cartão do cliente.',
    billingFailed: (error) =>
      `Estornado na maquininha, mas o Billing não registrou agora (${error}). ` +
      'Marque como estornada na web.',
    already: 'Esta cobrança já está estornada.',
    onlyPaid: 'Só cobranças pagas podem ser estornadas.',
    pickTerminal: 'Escolha a maquininha para estornar.',
    error: 'Não foi possível estornar',
  },
  terminal: {
    title: 'Maquininha',
    text: 'Pareada no Bluetooth do computador.',
    choose: 'Escolha a maquininha',
    refresh: 'Atualizar lista',
    connecting: 'Conectando…',
    connected: (version) => `Maquininha conectada${versionPart(version)}.`,
    noSdk: 'Sem SDK PlugPag neste sistema (só Windows e Linux).',
  },
  login: {
    title: 'Cobranças no balcão,',
    titleAccent: 'direto na maquininha.',
    lead: 'Entre com a sua conta Tarvo. O login acontece no navegador e o app volta sozinho.',
    signIn: 'Entrar com a conta Tarvo',
    waiting: 'Continue no navegador…',
  },
  window: { minimize: 'Minimizar', maximize: 'Maximizar', restore: 'Restaurar', close: 'Fechar' },
};

const en = {
  locale: 'en-US',
  methods: { credit: 'Credit', debit: 'Debit', voucher: 'Voucher' },
  idle: {
    title: 'Waiting for a charge',
    noTerminal: 'No card terminal',
    sdkMissing: 'The card terminal SDK only exists for Windows and Linux.',
    awaiting: (n) => (n === 1 ? '1 sale awaiting recording in Billing.'
      : `${n} sales awaiting recording in Billing.`),
    inDoubt: (n) => (n === 1 ? '1 charge not confirmed by the card terminal — check before charging again.'
      : `${n} charges not confirmed by the card terminal — check before charging again.`),
    retry: 'Record now',
    retrying: 'Recording…',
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
  },
  charge: {
    preparing: 'Preparing the card terminal…',
    present: 'Tap or insert the card',
    confirming: 'Approved — recording in Billing…',
    approved: 'Payment approved',
    receipt: 'Hand the receipt to the customer.',
    billingFailed: (error) =>
      `The sale was approved, but Billing didn't confirm it yet (${error}).`,
    denied: (message) => `Declined: ${message}`,
    failed: (message) => `${message} No sale was approved — you can try again.`,
    inDoubt: (message) =>
      `${message} The card terminal didn't confirm whether a sale was made: check the terminal. Trying again asks the terminal before charging.`,
    recovered: 'This sale had already been approved on the card terminal; the card was not charged again.',
    waitingLink: (id) =>
      `Another charge arrived (${id}). It opens when this one ends — to open it now, cancel this one.`,
    alreadyPaid: 'This charge is already paid.',
    notPending: 'This charge is no longer waiting for payment.',
    pickTerminal: 'Choose the card terminal to charge.',
    error: "Couldn't charge",
  },
  refund: {
    follow: 'Follow the instructions on the card terminal',
    confirming: 'Refunded — recording in Billing…',
    done: 'Sale refunded',
    back: "The amount goes back to the customer's card.",
    billingFailed: (error) =>
      `Refunded on the card terminal, but Billing didn't record it yet (${error}). ` +
      'Mark it as refunded on the web.',
    already: 'This charge is already refunded.',
    onlyPaid: 'Only paid charges can be refunded.',
    pickTerminal: 'Choose the card terminal to refund.',
    error: "Couldn't refund",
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

function versionPart(version) {
  return typeof version === 'string' && version !== '' ? ` (PlugPag ${version})` : '';
}

export const TEXTS = Object.freeze({ pt, en });

// Same in both languages.
export const PRODUCT = 'Tarvo Billing POS';
export const SITE_TAG = 'Billing · POS';
export const LOGIN_FOOT = 'Moderninha Pro · Moderninha Wifi · Minizinha';
export const LOGO_ALT = 'Tarvo';

// The browser's preferred languages (or its single language when the list is
// empty) decide: the first entry starting with "pt" or "en" wins; English
// otherwise.
export function chooseTexts(languages, language) {
  const list = Array.isArray(languages) && languages.length > 0 ? languages : [language];
  for (const entry of list) {
    if (typeof entry !== 'string') continue;
    const tag = entry.toLowerCase();
    if (tag.startsWith('pt')) return pt;
    if (tag.startsWith('en')) return en;
  }
  return en;
}
