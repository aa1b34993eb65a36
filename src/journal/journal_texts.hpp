/*
 * Each constant pairs a pt-BR text with its English one, in that order. The texts fall into two
 * groups: three the operator clears by confirming they have read them, and six that hold payments
 * until the condition itself is gone. Only the second group carries the system's words.
 */
#pragma once
// The sale journal's texts (pt-BR / English): why the money stops. A "{}"
// stands for the system's own words about the failure.
//
// Threads: constants.
#include "core/texts.hpp"

namespace journal::texts {

// No placeholder. Confirming lets the journal restart without the old file, which stays where it
// was.
inline constexpr core::Text kOldUnreadable{
    "O diário de vendas anterior não pôde ser lido e foi mantido como está, no mesmo lugar. "
    "Nenhum pagamento é feito até você confirmar que leu este aviso; o diário então recomeça "
    "sem ele.",
    "The earlier sale journal could not be read and was kept as it is, where it was. No payment "
    "is taken until you confirm you have read this; the journal then starts without it."};
// A passing failure: nothing is set aside, and the move is tried again at the next operation.
inline constexpr core::Text kOldNotMovedIn{
    "O diário de vendas anterior não pôde ser trazido para o novo agora ({}). Nada foi posto de "
    "lado; ele é tentado de novo na próxima operação. Nenhum pagamento é feito até lá.",
    "The earlier sale journal could not be moved into the new one now ({}). Nothing was set "
    "aside; it is tried again at the next operation. No payment is taken until then."};
// The damaged database is set aside unchanged. Confirming starts an empty journal.
inline constexpr core::Text kCorrupt{
    "O banco de dados do diário de vendas está danificado e foi guardado à parte, sem "
    "alterações. Nenhum pagamento é feito até você confirmar que leu este aviso; o diário então "
    "recomeça vazio.",
    "The sale journal's database is damaged and was set aside unchanged. No payment is taken "
    "until you confirm you have read this; the journal then starts empty."};
// Unlike kCorrupt, confirming does not unblock it. Payments stay stopped until the file can be
// moved.
inline constexpr core::Text kCorruptUnmoved{
    "O banco de dados do diário de vendas está danificado e não pôde ser guardado à parte; ele "
    "fica como está, sem alterações. Nenhum pagamento é feito até que ele possa ser movido — "
    "chame o suporte.",
    "The sale journal's database is damaged and could not be set aside; it is left as it is, "
    "unchanged. No payment is taken until it can be moved — call support."};
// Holds payments while another program has the journal.
inline constexpr core::Text kLocked{
    "O diário de vendas está em uso por outro programa ({}). Nenhum pagamento é feito até que "
    "ele seja liberado.",
    "The sale journal is in use by another program ({}). No payment is taken until it is free "
    "again."};
// Holds payments until disk space returns.
inline constexpr core::Text kFull{
    "O disco está cheio e o diário de vendas não pode ser gravado ({}). Nenhum pagamento é "
    "feito até haver espaço de novo.",
    "The disk is full and the sale journal cannot be written ({}). No payment is taken until "
    "there is room again."};
// The general text for a journal that cannot be written, while the fault lasts.
inline constexpr core::Text kCannotWrite{
    "O diário de vendas não pode ser gravado ({}). Nenhum pagamento é feito até que possa.",
    "The sale journal cannot be written ({}). No payment is taken until it can."};
// For a journal path that is not a regular file, or whose size is outside what is accepted.
inline constexpr core::Text kNotAFile{
    "O arquivo do diário de vendas não é um arquivo comum de tamanho aceitável ({}). Nenhum "
    "pagamento é feito até que seja.",
    "The sale journal's file is not a regular file of a sane size ({}). No payment is taken "
    "until it is."};
// The only text that stops payments for as long as this version runs.
inline constexpr core::Text kTooNew{
    "O diário de vendas foi gravado por uma versão mais nova deste programa ({}). Nenhum "
    "pagamento é feito com esta versão.",
    "The sale journal was written by a newer version of this program ({}). No payment is "
    "taken with this version."};

}  // namespace journal::texts
