/*
 * Pairs of Portuguese and English texts for the day report's spreadsheet files and for
 * journal_today's refusals. pick chooses one of the pair for a language the caller gives, while
 * bad_day goes through core::tr and so follows the shell's language.
 */
#pragma once
// The day report's spreadsheet texts (day_report.cpp): column heads, the
// names of operations, methods and states, and the totals' lines. The page
// has its own for the screen and the printed report.
#include <string>

#include "core/texts.hpp"

namespace money::day_texts {

// Columns of the operations file, in order.
inline constexpr core::Text kRowHeads[] = {
    {"Data e hora", "Date and time"},
    {"Operação", "Operation"},
    {"Cobrança", "Charge"},
    {"Id da cobrança", "Charge id"},
    {"Referência na maquininha", "Reference on the card terminal"},
    {"Forma de pagamento", "Payment method"},
    {"Parcelas", "Installments"},
    {"Valor (R$)", "Amount (R$)"},
    {"Situação", "State"},
    {"Código da transação", "Transaction code"},
    {"Observação", "Note"},
    {"Resolvida por", "Settled by"},
};

// Columns of the totals file.
inline constexpr core::Text kTotalHeads[] = {
    {"Dia", "Day"},
    {"Item", "Item"},
    {"Quantidade", "Count"},
    {"Valor (R$)", "Amount (R$)"},
};

// Names of a row's operation, one for each of the two kinds a row can have: sale or refund.
inline constexpr core::Text kSale{"Venda", "Sale"};
inline constexpr core::Text kRefund{"Estorno", "Refund"};

inline constexpr core::Text kCredit{"Crédito", "Credit"};
inline constexpr core::Text kCreditInstallments{"Crédito parcelado", "Credit in installments"};
inline constexpr core::Text kDebit{"Débito", "Debit"};
inline constexpr core::Text kVoucher{"Voucher", "Voucher"};
// Method name for the "unknown" totals key: a refund whose sale the journal no longer holds, so
// its amount counts as 0.
inline constexpr core::Text kUnknownMethod{"Venda não encontrada no histórico",
                                           "Sale not in the kept history"};

// One name for each value state_name gives: recorded, awaiting_recording, in_doubt, no_sale and
// refunded.
inline constexpr core::Text kRecorded{"Registrada", "Recorded"};
inline constexpr core::Text kAwaitingRecording{"Aguardando registro", "Awaiting recording"};
inline constexpr core::Text kInDoubt{"A confirmar", "To be confirmed"};
inline constexpr core::Text kNoSale{"Sem venda", "No sale"};
inline constexpr core::Text kRefunded{"Estornada", "Refunded"};

inline constexpr core::Text kSales{"Vendas aprovadas", "Approved sales"};
inline constexpr core::Text kRefunds{"Estornos", "Refunds"};
inline constexpr core::Text kNet{"Saldo do dia", "Net"};
inline constexpr core::Text kMethodSales{": vendas", ": sales"};
inline constexpr core::Text kMethodRefunds{": estornos", ": refunds"};
inline constexpr core::Text kMethodNet{": saldo", ": net"};
// Lines for the totals' awaiting_recording and in_doubt groups, which are counted apart from sales
// and refunds.
inline constexpr core::Text kAwaitingTotal{"Aguardando registro no Billing",
                                           "Awaiting recording in Billing"};
inline constexpr core::Text kInDoubtTotal{"Sem confirmação da maquininha",
                                          "Not confirmed by the card terminal"};

// journal_today's refusals (in the shell's language).
inline constexpr core::Text kNoLocalDay{"O relógio do computador não dá uma data local.",
                                       "The computer's clock gives no local date."};
// bad_day puts the caller's text unchanged between these two halves, so "abc" in English reads
// "Not a day (abc): use YYYY-MM-DD."
inline constexpr core::Text kBadDayBefore{"Dia inválido (", "Not a day ("};
inline constexpr core::Text kBadDayAfter{"): use AAAA-MM-DD.", "): use YYYY-MM-DD."};
inline std::string bad_day(const std::string& day) {
  return core::tr(kBadDayBefore) + day + core::tr(kBadDayAfter);
}

// Portuguese only when asked for by name; every other language value gets the English text.
inline const char* pick(const core::Text& text, core::Language language) {
  return language == core::Language::Portuguese ? text.pt : text.en;
}

}  // namespace money::day_texts
