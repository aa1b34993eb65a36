/*
 * Holds the money path's operator-facing messages as core::Text constants, each with a Portuguese
 * and an English form, plus inline builders that pass them through core::tr and splice a runtime
 * value (a charge id, an error text, a reference, a count) between fixed pieces. The desk's
 * methods hand these strings back as their failure texts: resolve_doubt, for instance, refuses
 * with code_owned, refund_code, terminal_shows or no_longer_in_doubt. The builders keep no state
 * and call core::tr on every call, so each message follows whatever core::tr selects at that
 * moment. Only status_lines builds something other than a refusal: the tray tooltip's count lines.
 */
#pragma once
// Every bilingual text of the money path. Texts that carry a value are
// pairs of pieces joined around it by the functions below.
#include <string>

#include "core/texts.hpp"
#include "journal/sale_journal.hpp"

namespace money::texts {

// Opens the busy refusal; busy() puts the running operation's charge id between this and
// kBusyAfter, so the operator learns which charge holds the terminal.
inline constexpr core::Text kBusyBefore{"A maquininha está ocupada com outra cobrança (",
                                        "The card terminal is busy with another charge ("};
inline constexpr core::Text kBusyAfter{
    "). Cancele aquela cobrança ou espere ela terminar.",
    "). Cancel that charge or wait for it to end."};

inline constexpr core::Text kCancelledBeforeStart{
    "Cancelado antes de chegar à maquininha.",
    "Cancelled before it reached the card terminal."};

inline constexpr core::Text kJournalBefore{
    "Não foi possível anotar a operação no diário de vendas do app (",
    "Couldn't write the operation to the app's sale journal ("};
// Shared by journal_failed and journal_unread: both a failed journal write and a failed read end
// by telling the operator that nothing was done on the terminal.
inline constexpr core::Text kJournalAfter{"). Nada foi feito na maquininha.",
                                          "). Nothing was done on the card terminal."};

inline constexpr core::Text kJournalUnreadBefore{
    "Não foi possível ler o diário de vendas do app (",
    "Couldn't read the app's sale journal ("};
// Unlike the two texts above, this one is for after the terminal was asked, so its closing piece
// promises a recheck at the next operation instead of "nothing was done".
inline constexpr core::Text kJournalNotNotedBefore{
    "A maquininha respondeu, mas o diário de vendas do app não pôde anotar a resposta (",
    "The card terminal answered, but the app's sale journal could not note its answer ("};
inline constexpr core::Text kJournalNotNotedAfter{
    "). A resposta é conferida de novo na próxima operação.",
    "). The answer is checked again at the next operation."};

inline constexpr core::Text kEarlierSaleInDoubt{
    "Uma tentativa anterior desta cobrança ficou sem resposta, e a maquininha não confirmou "
    "agora se houve venda. Nada foi cobrado de novo — confira a maquininha ou o app PagBank.",
    "An earlier attempt at this charge got no answer, and the card terminal couldn't confirm "
    "now whether it made a sale. Nothing was charged again — check the terminal or the "
    "PagBank app."};

// Stands alone with no value; it takes no opening or closing piece.
inline constexpr core::Text kSaleInDoubt{
    "A maquininha não confirmou se a venda foi feita.",
    "The card terminal didn't confirm whether the sale was made."};

// A refund in doubt is kept and rechecked before any new refund of the charge, and the text points
// the operator to the day view only when the terminal can't tell.
inline constexpr core::Text kRefundInDoubt{
    "A maquininha não confirmou se o estorno foi feito. O app guarda esta tentativa e confere "
    "com a maquininha antes de qualquer novo estorno desta cobrança; se ela não puder dizer, "
    "resolva em “Hoje neste caixa…”.",
    "The card terminal didn't confirm whether the refund was made. The app keeps this attempt "
    "and checks with the terminal before any new refund of this charge; if it can't tell, "
    "settle it in “Today at this counter…”."};

inline constexpr core::Text kEarlierSaleUndecided{
    "Uma tentativa anterior desta cobrança ficou sem resposta, e a maquininha já não consegue "
    "dizer se houve venda. Nada foi cobrado de novo — confira o comprovante e resolva em "
    "“Hoje neste caixa…”.",
    "An earlier attempt at this charge got no answer, and the card terminal can no longer tell "
    "whether it made a sale. Nothing was charged again — check the receipt and settle it in "
    "“Today at this counter…”."};

inline constexpr core::Text kEarlierRefundUndecided{
    "Uma tentativa anterior de estorno desta cobrança ficou sem resposta, e a maquininha já não "
    "consegue dizer se o estorno foi feito. Nada foi estornado de novo — confira a maquininha "
    "ou o app PagBank e resolva em “Hoje neste caixa…”.",
    "An earlier refund of this charge got no answer, and the card terminal can no longer tell "
    "whether it was made. Nothing was refunded again — check the terminal or the PagBank app "
    "and settle it in “Today at this counter…”."};

// The notes of an entry the terminal can no longer decide, by what is known
// (journal::UndecidedWhy): a newer sale is last (kSaleUndecided,
// kRefundUndecided), the terminal holds no record, or neither is known.
inline constexpr core::Text kSaleUndecided{
    "A maquininha já não consegue dizer se esta venda foi feita (outra venda veio depois). "
    "Confira o comprovante e resolva em “Hoje neste caixa…”.",
    "The card terminal can no longer tell whether this sale was made (another sale came "
    "after it). Check the receipt and settle it in “Today at this counter…”."};

inline constexpr core::Text kRefundUndecided{
    "A maquininha já não consegue dizer se este estorno foi feito (outra venda veio depois). "
    "Confira a maquininha ou o app PagBank.",
    "The card terminal can no longer tell whether this refund was made (another sale came "
    "after it). Check the terminal or the PagBank app."};

// The sale texts in these pairs send the operator to the receipt and the day view, while the
// refund texts send them to the terminal or the PagBank app.
inline constexpr core::Text kSaleUndecidedNoRecord{
    "A maquininha já não guarda registro que diga se esta venda foi feita (pode ter sido "
    "reiniciada). Confira o comprovante e resolva em “Hoje neste caixa…”.",
    "The card terminal no longer holds a record that tells whether this sale was made (it may "
    "have been restarted). Check the receipt and settle it in “Today at this counter…”."};

inline constexpr core::Text kRefundUndecidedNoRecord{
    "A maquininha já não guarda registro que diga se este estorno foi feito (pode ter sido "
    "reiniciada). Confira a maquininha ou o app PagBank.",
    "The card terminal no longer holds a record that tells whether this refund was made (it "
    "may have been restarted). Check the terminal or the PagBank app."};

inline constexpr core::Text kSaleUndecidedUnknown{
    "A maquininha já não consegue dizer se esta venda foi feita. Confira o comprovante e "
    "resolva em “Hoje neste caixa…”.",
    "The card terminal can no longer tell whether this sale was made. Check the receipt and "
    "settle it in “Today at this counter…”."};

inline constexpr core::Text kRefundUndecidedUnknown{
    "A maquininha já não consegue dizer se este estorno foi feito. Confira a maquininha ou o "
    "app PagBank.",
    "The card terminal can no longer tell whether this refund was made. Check the terminal or "
    "the PagBank app."};

// Ends on an open parenthesis; last_record_unread closes it with ")." after the error, with no
// separate closing constant.
inline constexpr core::Text kLastRecordUnread{
    "A maquininha não informou a sua última venda, e sem ela não dá para conferir depois se "
    "houve venda. Nada foi pedido à maquininha. Tente de novo (",
    "The card terminal didn't tell its last sale, and without it there is no way to check "
    "later whether a sale was made. Nothing was asked of the terminal. Try again ("};

// Used whole, with no value spliced in.
inline constexpr core::Text kRefundNotTied{
    "Este código de transação não é de uma venda desta cobrança. Nada foi estornado.",
    "This transaction code is not of a sale of this charge. Nothing was refunded."};
// Opens refund_not_checked, whose closing piece states that nothing was refunded.
inline constexpr core::Text kRefundNotCheckedBefore{
    "Não foi possível confirmar no Billing a venda desta cobrança (",
    "Couldn't confirm this charge's sale in Billing ("};
inline constexpr core::Text kRefundNotCheckedAfter{"). Nada foi estornado.",
                                                   "). Nothing was refunded."};

inline constexpr core::Text kUnknownEntry{"Esta operação não está no diário de vendas.",
                                          "This operation is not in the sale journal."};
// The "32" and the allowed characters are spelled out in both languages; they must match
// kLongestTypedCode and typed_code_ok in desk_today.cpp, so changing the rule means editing this
// text too.
inline constexpr core::Text kCodeRequired{
    "Informe o código da transação impresso no comprovante (letras, números, - e _, até 32).",
    "Enter the transaction code printed on the receipt (letters, digits, - and _, at most 32)."};
// code_owned puts the owning entry's charge id between this and kCodeOwnedAfter.
inline constexpr core::Text kCodeOwnedBefore{"Este código já pertence a outra operação (cobrança ",
                                             "This code already belongs to another operation (charge "};
inline constexpr core::Text kCodeOwnedAfter{").", ")."};
// refund_code puts the other refund's charge id here, and its closing piece asks for the sale's
// code instead.
inline constexpr core::Text kRefundCodeBefore{
    "Este código é de um estorno (cobrança ",
    "This code is a refund's (charge "};
inline constexpr core::Text kRefundCodeAfter{
    "), não de uma venda. Informe o código da venda impresso no comprovante.",
    "), not a sale's. Enter the sale's code printed on the receipt."};
// Three pieces around two values: the reference the terminal shows comes first, this entry's own
// reference second.
inline constexpr core::Text kTerminalShowsBefore{
    "A maquininha mostra este código numa venda com a referência “",
    "The card terminal shows this code on a sale with the reference “"};
inline constexpr core::Text kTerminalShowsMiddle{"”, e esta operação tem a referência “",
                                                 "”, and this operation has the reference “"};
inline constexpr core::Text kTerminalShowsAfter{
    "”. Não é a venda desta cobrança; nada foi mudado.",
    "”. It is not this charge's sale; nothing was changed."};

// The entry of an open dialog was decided meanwhile (by the terminal's
// record or by another answer): the refusal names what was decided.
inline constexpr core::Text kDecidedBefore{"Esta operação não está mais em dúvida: ",
                                           "This operation is no longer in doubt: "};
// no_longer_in_doubt chooses one of these four by the entry's kind and by whether it ended
// approved or recorded.
inline constexpr core::Text kDecidedSaleMade{"a venda foi feita.", "the sale was made."};
inline constexpr core::Text kDecidedSaleNotMade{"a venda não foi feita.",
                                                "the sale was not made."};
inline constexpr core::Text kDecidedRefundMade{"o estorno foi feito.", "the refund was made."};
inline constexpr core::Text kDecidedRefundNotMade{"o estorno não foi feito.",
                                                  "the refund was not made."};

// A standalone text with no value spliced in.
inline constexpr core::Text kNothingToRecord{
    "Não há venda aprovada desta cobrança para registrar.",
    "There is no approved sale of this charge to record."};

// Tray tooltip lines; one and many.
inline constexpr core::Text kAwaitingOne{"1 venda aguardando registro no Billing",
                                         "1 sale awaiting recording in Billing"};
// The "many" forms begin with a space because status_lines puts the number in front of them: a
// count of 3 gives "3" + " sales awaiting recording in Billing". The "one" forms carry their own
// "1".
inline constexpr core::Text kAwaitingMany{" vendas aguardando registro no Billing",
                                          " sales awaiting recording in Billing"};
inline constexpr core::Text kInDoubtOne{"1 cobrança sem confirmação da maquininha",
                                        "1 charge not confirmed by the card terminal"};
inline constexpr core::Text kInDoubtMany{" cobranças sem confirmação da maquininha",
                                         " charges not confirmed by the card terminal"};

inline std::string busy(const std::string& charge_id) {
  // Example: with a charge id of ch_7, the English result reads "The card terminal is busy with
  // another charge (ch_7). Cancel that charge or wait for it to end."
  return core::tr(kBusyBefore) + charge_id + core::tr(kBusyAfter);
}

inline std::string journal_failed(const std::string& error) {
  return core::tr(kJournalBefore) + error + core::tr(kJournalAfter);
}

// A read of the journal failed before the terminal was asked.
inline std::string journal_unread(const std::string& error) {
  // Reuses kJournalAfter, so a failed read also reports that the terminal was not touched.
  return core::tr(kJournalUnreadBefore) + error + core::tr(kJournalAfter);
}

// The terminal was asked, and its answer could not be written down.
inline std::string journal_not_noted(const std::string& error) {
  return core::tr(kJournalNotNotedBefore) + error + core::tr(kJournalNotNotedAfter);
}

// `text` with why the journal could not note what happened, when it could not.
inline std::string noted(std::string text, const base::Status& note) {
  // Adds the journal's complaint, after one space, only when the note failed; on success the text
  // comes back unchanged.
  if (!note) text += " " + journal_not_noted(note.error());
  return text;
}

inline std::string last_record_unread(const std::string& error) {
  // The closing ")." matches the parenthesis left open at the end of kLastRecordUnread.
  return core::tr(kLastRecordUnread) + error + ").";
}

inline std::string refund_not_checked(const std::string& error) {
  return core::tr(kRefundNotCheckedBefore) + error + core::tr(kRefundNotCheckedAfter);
}

inline std::string code_owned(const std::string& charge_id) {
  return core::tr(kCodeOwnedBefore) + charge_id + core::tr(kCodeOwnedAfter);
}

inline std::string refund_code(const std::string& charge_id) {
  return core::tr(kRefundCodeBefore) + charge_id + core::tr(kRefundCodeAfter);
}

// `shown`: the reference on the terminal's record; `ours`: the entry's, as
// the terminal has it.
inline std::string terminal_shows(const std::string& shown, const std::string& ours) {
  // The order of the arguments matters: swapping shown and ours would blame the wrong reference.
  return core::tr(kTerminalShowsBefore) + shown + core::tr(kTerminalShowsMiddle) + ours +
         core::tr(kTerminalShowsAfter);
}

// Why an entry no longer takes the operator's answer: what it became.
inline std::string no_longer_in_doubt(const journal::Entry& entry) {
  // Approved and Recorded both count as made; any other status reads as "not made".
  const bool made =
      entry.status == journal::Status::Approved || entry.status == journal::Status::Recorded;
  // Any kind other than Sale gets the refund wording.
  const core::Text& what = entry.kind == journal::Kind::Sale
                               ? (made ? kDecidedSaleMade : kDecidedSaleNotMade)
                               : (made ? kDecidedRefundMade : kDecidedRefundNotMade);
  return core::tr(kDecidedBefore) + core::tr(what);
}

// The tooltip's extra lines for the counts (empty when all is recorded).
inline std::string status_lines(const journal::Counts& counts) {
  std::string lines;
  // Appends one count's line, putting a newline first only when a line is already there.
  auto add = [&](int n, const core::Text& one, const core::Text& many) {
    // Zero or negative counts add nothing, so the result is empty when nothing awaits recording
    // and nothing is in doubt.
    if (n <= 0) return;
    if (!lines.empty()) lines += "\n";
    // Example: awaiting_recording 1 and in_doubt 2 give "1 sale awaiting recording in Billing", a
    // newline, then "2 charges not confirmed by the card terminal".
    lines += n == 1 ? core::tr(one) : std::to_string(n) + core::tr(many);
  };
  // Lines that await recording always come before lines in doubt.
  add(counts.awaiting_recording, kAwaitingOne, kAwaitingMany);
  add(counts.in_doubt, kInDoubtOne, kInDoubtMany);
  return lines;
}

}  // namespace money::texts
