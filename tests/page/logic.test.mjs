// Pure page logic, run by node: language choice, money, user reference,
// payment terms, initials, error texts, charge paths and the page document.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { chooseTexts, TEXTS } from '../../page/src/texts.js';
import {
  deriveUserReference,
  errorText,
  formatMoney,
  initials,
  installmentShares,
  installmentsText,
  paymentTerms,
  termsOf,
} from '../../page/src/format.js';
import { chargeKey, chargePath } from '../../page/src/client.js';

const NBSP = '\u00a0';

test('chooseTexts takes the first language that is Portuguese or English', () => {
  const cases = [
    [['en-GB', 'pt-BR'], undefined, 'en-US'],
    [['fr-FR', 'pt-PT'], undefined, 'pt-BR'],
    [['fr-FR'], undefined, 'en-US'],
    [['PT-br'], undefined, 'pt-BR'],
    [[], 'pt', 'pt-BR'],
    [[], undefined, 'en-US'],
    [undefined, 'de-DE', 'en-US'],
  ];
  for (const [languages, language, locale] of cases) {
    assert.equal(chooseTexts(languages, language).locale, locale, JSON.stringify(languages));
  }
});

test('both tables have the same entries and keep their typography', () => {
  const shape = (table) =>
    Object.entries(table).map(([group, entries]) =>
      typeof entries === 'string' ? group : [group, Object.keys(entries).sort()]);
  assert.deepEqual(shape(TEXTS.pt), shape(TEXTS.en));
  for (const table of [TEXTS.pt, TEXTS.en]) {
    const all = JSON.stringify(table, (k, v) => (typeof v === 'function' ? v('X') : v));
    assert.doesNotMatch(all, /\.\.\./, 'ellipsis is one character');
    assert.doesNotMatch(all, / - /, 'dash is an em dash');
  }
  const cases = [
    [TEXTS.pt.charge.confirming, 'Aprovado — registrando no Tarvo Billing…'],
    [TEXTS.en.actions.closing, 'Closing…'],
    [TEXTS.pt.charge.declined, 'Pagamento recusado'],
    [TEXTS.en.charge.declined, 'Payment declined'],
    [TEXTS.pt.today.states.in_doubt, 'A conferir'],
    [TEXTS.en.idle.retried(2, 0), '2 sales recorded. Nothing is left to record.'],
    [TEXTS.pt.idle.retried(1, 1), '1 venda registrada; o Tarvo Billing ainda não aceitou 1 venda.'],
    [TEXTS.en.terminal.connected, 'Card terminal connected.'],
    [TEXTS.pt.terminal.version('1.2.3'), 'Programa da maquininha: PlugPag 1.2.3'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  // Portuguese as the counter says it: none of the translated turns the
  // operators read as foreign.
  const pt = JSON.stringify(TEXTS.pt, (k, v) => (typeof v === 'function' ? v(2, 'X') : v));
  const foreign = [/\bno Billing\b/, /\bo Billing\b/, /diário/, /Em dúvida/, /"Forma"/, /confirmar que viu/,
    /não conseguiu fazer o seu login/, /não (?:confirmou|registrou) agora/, /até 32\./, /\bSDK\b/];
  for (const turn of foreign) assert.doesNotMatch(pt, turn);
  const en = JSON.stringify(TEXTS.en, (k, v) => (typeof v === 'function' ? v(2, 'X') : v));
  assert.doesNotMatch(en, /\bSDK\b|\bx de\b/);
});

test('formatMoney uses the locale standard currency format', () => {
  const cases = [
    [123456, 'brl', 'pt-BR', `R$${NBSP}1.234,56`],
    [123456, 'brl', 'en-US', 'R$1,234.56'],
    [123456, undefined, 'pt-BR', `R$${NBSP}1.234,56`],
    [123456, '', 'en-US', 'R$1,234.56'],
    [1990, 'usd', 'en-US', '$19.90'],
    ['1990', 'brl', 'en-US', 'R$19.90'],
    ['abc', 'brl', 'en-US', '—'],
    [null, 'brl', 'en-US', '—'],
    [1990, 'not-a-code', 'en-US', 'NOT-A-CODE 19.90'],
  ];
  for (const [amount, currency, locale, want] of cases) {
    assert.equal(formatMoney(amount, currency, locale), want, `${amount} ${currency} ${locale}`);
  }
});

test('instalments add up to the total, the first carrying the odd cents, in each language', () => {
  const cases = [
    [10000, 3, 'pt', `3x de R$${NBSP}33,33 (a primeira de R$${NBSP}33,34)`],
    [10000, 3, 'en', '3x of R$33.33 (the first R$33.34)'],
    [10001, 3, 'en', '3x of R$33.33 (the first R$33.35)'],
    [9000, 3, 'en', '3x of R$30.00'],
    [100, 12, 'pt', `12x de R$${NBSP}0,08 (a primeira de R$${NBSP}0,12)`],
  ];
  for (const [amount, count, lang, want] of cases) {
    const table = TEXTS[lang];
    assert.equal(installmentsText(amount, count, 'brl', table.locale, table.receipt), want);
    const shares = installmentShares(amount, count);
    assert.equal(shares.first + shares.each * (count - 1), amount, `${amount}/${count} adds up`);
  }
});

test('deriveUserReference prefers the terms reference, else the tail of the id', () => {
  const cases = [
    [{ id: 'ch_01HZX-9K2P7Q4R8' }, 'X9K2P7Q4R8'],
    [{ id: 'abc' }, 'abc'],
    [{ id: 'ch_1', tap_to_pay: { user_reference: 'REF1' } }, 'REF1'],
    [{ id: 'ch_1', metadata: { tap_to_pay: { user_reference: 'META' } } }, 'META'],
    [{ id: 'ch_1', tap_to_pay: { user_reference: '' } }, 'ch1'],
    [{ id: 'ch_1', tap_to_pay: 'odd', metadata: { tap_to_pay: { user_reference: 'M' } } }, 'M'],
    [{ id: 'ch_1', tap_to_pay: { user_reference: 42 } }, 'ch1'],
    [{}, ''],
    [null, ''],
  ];
  for (const [charge, want] of cases) assert.equal(deriveUserReference(charge), want);
});

test('paymentTerms: debit is always one instalment, credit at least one', () => {
  const cases = [
    [{ type: 'DEBIT', installments: 3 }, 'debit', 1],
    [{ type: 'credit', installments: 0 }, 'credit', 1],
    [{ type: 'credit', installments: 3 }, 'credit', 3],
    [{ type: 'voucher', installments: 2 }, 'credit', 2],
    [{ installments: '3' }, 'credit', 1],
    [{ type: 7, installments: 2.5 }, 'credit', 1],
    [undefined, 'credit', 1],
  ];
  for (const [terms, method, installments] of cases) {
    assert.deepEqual(paymentTerms(terms), { method, installments }, JSON.stringify(terms));
  }
  assert.deepEqual(termsOf({ metadata: { tap_to_pay: { type: 'debit' } } }), { type: 'debit' });
});

test('initials come from the first two words of the name, else the e-mail, else ?', () => {
  const cases = [
    ['Ana Souza Lima', 'a@b.c', 'AS'],
    ['  joão   silva ', '', 'JS'],
    ['', 'maria@loja.com', 'M'],
    [undefined, undefined, '?'],
  ];
  for (const [name, email, want] of cases) assert.equal(initials(name, email), want);
});

test('errorText shows strings as they are, errors by message, the rest as text', () => {
  const cases = [
    ['Sem conexão', 'Sem conexão'],
    [new Error('boom'), 'boom'],
    [{ message: 'from the bridge' }, 'from the bridge'],
    [42, '42'],
    [null, 'null'],
    [Object.create(null), '[object Object]'],
  ];
  for (const [rejection, want] of cases) assert.equal(errorText(rejection), want);
});

test('chargePath keeps plain ids and keeps any id inside /charges/', () => {
  const cases = [
    ['ch_01HZX-9K2P7Q4R8', '', '/charges/ch_01HZX-9K2P7Q4R8'],
    ['ch_1', '/complete', '/charges/ch_1/complete'],
    ['../admin', '', '/charges/..%2Fadmin'],
    ['..', '/complete', '/charges/%2E%2E/complete'],
    ['a?b#c', '', '/charges/a%3Fb%23c'],
    // The link's own escapes go out as they are; the rest is escaped once.
    ['a%20b', '', '/charges/a%20b'],
    ['%C3%A92', '', '/charges/%C3%A92'],
    ['\u00e92', '', '/charges/%C3%A92'],
    ['a%2Fb;c', '', '/charges/a%2Fb%3Bc'],
    ['50%zz', '', '/charges/50%25zz'],
    ['%2E.', '', '/charges/%2E%2E'],
  ];
  for (const [id, rest, want] of cases) assert.equal(chargePath(id, rest), want);
});

test('chargeKey gives every spelling of an id the shell\'s one name', () => {
  // The table the shell's normal_charge_id is held to (charge_path_test.cpp).
  const { cases } = JSON.parse(readFileSync(
    new URL('../fixtures/charge_ids.json', import.meta.url), 'utf8'));
  assert.ok(cases.length > 0);
  for (const { id, key } of cases) {
    assert.equal(chargeKey(id), key, id);
    assert.equal(chargeKey(key), key, `${id}: the name is its own name`);
    assert.equal(chargePath(id, '/complete'), `/charges/${key}/complete`, id);
  }
});

test('the page document allows exactly its import map as inline script', () => {
  const page = readFileSync(new URL('../../page/index.html', import.meta.url), 'utf8');
  const map = page.match(/<script type="importmap">([\s\S]*?)<\/script>/)[1];
  const hash = createHash('sha256').update(map).digest('base64');
  const csp = page.match(/http-equiv="Content-Security-Policy" content="([^"]+)"/)[1];
  assert.match(csp, new RegExp(`script-src 'self' 'sha256-${hash.replace(/[+/]/g, '\\$&')}'`));
  assert.doesNotMatch(csp, /unsafe-(inline|eval)/);
  assert.ok(page.indexOf('qwebchannel.js') < page.indexOf('type="module"'));
});

test('failures read as sentences of the interface with their code aside', async () => {
  const { describeFailure } = await import('../../page/src/messages.js');
  const cases = [
    ['Session expired. Sign in again.', TEXTS.en, ['session', 'Session expired', '']],
    ['Sessão expirada. Entre de novo.', TEXTS.en, ['session', 'Session expired', '']],
    ['Erro 500', TEXTS.en, ['billing', "Billing isn't answering", 'HTTP 500']],
    ['Erro 503', TEXTS.pt, ['billing', 'O Tarvo Billing não está respondendo', 'HTTP 503']],
    ['Erro 404', TEXTS.en, ['billing', 'Charge not found', 'HTTP 404']],
    ['Erro 403', TEXTS.en, ['billing', 'No access to this charge', 'HTTP 403']],
    ['Erro 422', TEXTS.en, ['billing', 'Billing refused the request', 'HTTP 422']],
    ['not_found', TEXTS.pt, ['billing', 'Cobrança não encontrada', 'not_found']],
    ['invalid_state', TEXTS.en, ['billing', 'Billing refused the request', 'invalid_state']],
    ['Sem conexão', TEXTS.en, ['billing', 'No connection', '']],
    ['forbidden', TEXTS.en, ['billing', 'No access to this charge', 'forbidden']],
    ['timeout', TEXTS.en, ['other', 'Fallback', '']],
    ['Card terminal not ready — check that it\'s on and paired.', TEXTS.en,
      ['other', 'Fallback', '']],
  ];
  for (const [raw, table, [kind, heading, code]] of cases) {
    const got = describeFailure(raw, table, 'Fallback');
    assert.deepEqual([got.kind, got.heading, got.code], [kind, heading, code], raw);
  }
});

test("the terminal's words are quoted, in sentence case and ended", async () => {
  const { quoteTerminal, splitTerminalMessage } = await import('../../page/src/messages.js');
  const quotes = [
    ['TEMPO ESGOTADO AGUARDANDO O TERMINAL', '“Tempo esgotado aguardando o terminal.”'],
    ['SALDO INSUFICIENTE.', '“Saldo insuficiente.”'],
    ['Operação cancelada', '“Operação cancelada.”'],
    ['ERRO 05 NA LEITURA', '“Erro 05 na leitura.”'],
    ['   ', ''],
  ];
  for (const [text, want] of quotes) assert.equal(quoteTerminal(text), want, text);
  const splits = [
    ['Communication with the card terminal failed (timeout). TEMPO ESGOTADO',
      { own: 'Communication with the card terminal failed (timeout).', terminal: 'TEMPO ESGOTADO' }],
    ['CARTAO REMOVIDO', { own: '', terminal: 'CARTAO REMOVIDO' }],
    ['Sem papel.', { own: 'Sem papel.', terminal: '' }],
    ['', { own: '', terminal: '' }],
  ];
  for (const [text, want] of splits) assert.deepEqual(splitTerminalMessage(text), want, text);
});

test('a waiting charge is named by description, item or customer, with its amount', async () => {
  const { chargeName } = await import('../../page/src/format.js');
  const cases = [
    [{ description: 'Corte', amount: 500 }, 'Corte, R$\u00a05,00'],
    [{ item: { name: 'Barba' }, amount: 1000 }, 'Barba, R$\u00a010,00'],
    [{ customer: { name: 'Ana' }, amount: 1000 }, 'Ana, R$\u00a010,00'],
    [{ customer: { email: 'a@b.c' } }, 'a@b.c'],
    [{}, 'ch_1'],
  ];
  for (const [charge, want] of cases) assert.equal(chargeName(charge, 'ch_1'), want);
});

test('a failed sign-in reads as a sentence, the accounts service code aside', async () => {
  const { describeSignInFailure } = await import('../../page/src/messages.js');
  const cases = [
    ['access_denied', TEXTS.en, ['Sign-in was refused in the browser.', 'access_denied']],
    ['invalid_grant', TEXTS.pt, ['Não foi possível entrar com a sua conta Tarvo. Tente de novo.', 'invalid_grant']],
    ['Erro 502', TEXTS.en, ["The Tarvo account service isn't answering. Try again in a moment.", 'HTTP 502']],
    ['Erro 400', TEXTS.en, ["The Tarvo account couldn't sign you in. Try again.", 'HTTP 400']],
    ['Sign-in cancelled.', TEXTS.en, ['Sign-in cancelled.', '']],
    ["Couldn't open the browser: no handler", TEXTS.en, ["Couldn't open the browser: no handler.", '']],
  ];
  for (const [raw, table, want] of cases) {
    const got = describeSignInFailure(raw, table);
    assert.deepEqual([got.text, got.code], want, raw);
  }
});

test('shell sentences keep their words; a bracketed detail and the terminal code go small below', async () => {
  const { describeFailure, describeTerminalFailure, splitDetail } = await import('../../page/src/messages.js');
  const { groupedCode } = await import('../../page/src/format.js');
  const t = TEXTS.en;
  const cases = [
    ['Communication with the card terminal failed (timeout).', -1019,
      { text: 'The card terminal stopped answering.', code: '-1019 · timeout' }],
    ['Falha de comunicação com a maquininha (timeout).', -1,
      { text: 'The card terminal stopped answering.', code: '-1 · timeout' }],
    ['Sem papel.', -1005, { text: 'Sem papel.', code: '-1005' }],
    ['Card terminal not ready — check that it\'s on and paired.', 0,
      { text: 'Card terminal not ready — check that it\'s on and paired.', code: '' }],
  ];
  for (const [own, code, want] of cases) assert.deepEqual(describeTerminalFailure(own, code, t), want, own);
  assert.deepEqual(splitDetail("Couldn't charge this (unable to open database file)"),
    { text: "Couldn't charge this.", detail: 'unable to open database file' });
  assert.deepEqual(describeFailure('Couldn\'t charge (unable to open database file)', t, 'H'),
    { kind: 'other', heading: 'H', text: "Couldn't charge.", code: 'unable to open database file' });
  assert.equal(groupedCode('A1B2C3D4E5F6A7B8C9D0E1F2A3B4C5D6'), 'A1B2 C3D4 E5F6 A7B8 C9D0 E1F2 A3B4 C5D6');
});

