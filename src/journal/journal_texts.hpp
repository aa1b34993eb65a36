#pragma once
// The sale journal's texts (pt-BR / English): why the money stops. A "{}"
// stands for the system's own words about the failure.
//
// Threads: constants.
#include "core/texts.hpp"

namespace journal::texts {

inline constexpr core::Text kOldUnreadable{
    "O diário de vendas anterior não pôde ser lido e foi mantido como está ({}). Nenhum "
    "pagamento é feito até você confirmar que leu este aviso; o diário então recomeça vazio.",
    "The earlier sale journal could not be read and was kept as it is ({}). No payment is taken "
    "until you confirm you have read this; the journal then starts empty."};
inline constexpr core::Text kCorrupt{
    "O diário de vendas está danificado e foi guardado à parte, sem alterações ({}). Nenhum "
    "pagamento é feito até você confirmar que leu este aviso; o diário então recomeça vazio.",
    "The sale journal is damaged and was set aside unchanged ({}). No payment is taken until "
    "you confirm you have read this; the journal then starts empty."};
inline constexpr core::Text kLocked{
    "O diário de vendas está em uso por outro programa ({}). Nenhum pagamento é feito até que "
    "ele seja liberado.",
    "The sale journal is in use by another program ({}). No payment is taken until it is free "
    "again."};
inline constexpr core::Text kFull{
    "O disco está cheio e o diário de vendas não pode ser gravado ({}). Nenhum pagamento é "
    "feito até haver espaço de novo.",
    "The disk is full and the sale journal cannot be written ({}). No payment is taken until "
    "there is room again."};
inline constexpr core::Text kCannotWrite{
    "O diário de vendas não pode ser gravado ({}). Nenhum pagamento é feito até que possa.",
    "The sale journal cannot be written ({}). No payment is taken until it can."};
inline constexpr core::Text kNotAFile{
    "O arquivo do diário de vendas não é um arquivo comum de tamanho aceitável ({}). Nenhum "
    "pagamento é feito até que seja.",
    "The sale journal's file is not a regular file of a sane size ({}). No payment is taken "
    "until it is."};
inline constexpr core::Text kTooNew{
    "O diário de vendas foi gravado por uma versão mais nova deste programa ({}). Nenhum "
    "pagamento é feito com esta versão.",
    "The sale journal was written by a newer version of this program ({}). No payment is "
    "taken with this version."};

}  // namespace journal::texts
