#pragma once
// Every bilingual text of the money path. Texts that carry a value are
// pairs of pieces joined around it by the functions below.
#include <string>

#include "core/texts.hpp"
#include "journal/sale_journal.hpp"

namespace money::texts {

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
inline constexpr core::Text kJournalAfter{"). Nada foi feito na maquininha.",
                                          "). Nothing was done on the card terminal."};

inline constexpr core::Text kEarlierSaleInDoubt{
    "Uma tentativa anterior desta cobrança ficou sem resposta, e a maquininha não confirmou "
    "agora se houve venda. Nada foi cobrado de novo — confira a maquininha ou o app PagBank.",
    "An earlier attempt at this charge got no answer, and the card terminal couldn't confirm "
    "now whether it made a sale. Nothing was charged again — check the terminal or the "
    "PagBank app."};

inline constexpr core::Text kSaleInDoubt{
    "A maquininha não confirmou se a venda foi feita.",
    "The card terminal didn't confirm whether the sale was made."};

inline constexpr core::Text kRefundInDoubt{
    "A maquininha não confirmou se o estorno foi feito. O app guarda esta tentativa e confere "
    "com a maquininha antes de qualquer novo estorno desta cobrança.",
    "The card terminal didn't confirm whether the refund was made. The app keeps this attempt "
    "and checks with the terminal before any new refund of this charge."};

inline constexpr core::Text kNothingToRecord{
    "Não há venda aprovada desta cobrança para registrar.",
    "There is no approved sale of this charge to record."};

// Tray tooltip lines; one and many.
inline constexpr core::Text kAwaitingOne{"1 venda aguardando registro no Billing",
                                         "1 sale awaiting recording in Billing"};
inline constexpr core::Text kAwaitingMany{" vendas aguardando registro no Billing",
                                          " sales awaiting recording in Billing"};
inline constexpr core::Text kInDoubtOne{"1 cobrança sem confirmação da maquininha",
                                        "1 charge not confirmed by the card terminal"};
inline constexpr core::Text kInDoubtMany{" cobranças sem confirmação da maquininha",
                                         " charges not confirmed by the card terminal"};

inline std::string busy(const std::string& charge_id) {
  return core::tr(kBusyBefore) + charge_id + core::tr(kBusyAfter);
}

inline std::string journal_failed(const std::string& error) {
  return core::tr(kJournalBefore) + error + core::tr(kJournalAfter);
}

// The tooltip's extra lines for the counts (empty when all is recorded).
inline std::string status_lines(const journal::Counts& counts) {
  std::string lines;
  auto add = [&](int n, const core::Text& one, const core::Text& many) {
    if (n <= 0) return;
    if (!lines.empty()) lines += "\n";
    lines += n == 1 ? core::tr(one) : std::to_string(n) + core::tr(many);
  };
  add(counts.awaiting_recording, kAwaitingOne, kAwaitingMany);
  add(counts.in_doubt, kInDoubtOne, kInDoubtMany);
  return lines;
}

}  // namespace money::texts
