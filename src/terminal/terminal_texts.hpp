/*
 * Holds each operator-facing text of the terminal code as a Portuguese and English pair, plus the
 * few pieces in Portuguese only. core::tr and in_language choose a side of the pair, and callers
 * append paths, codes or loader text to some of them.
 */
#pragma once
// Every bilingual text of the card-terminal binding, and the few that exist
// in one language only.
#include "core/texts.hpp"

namespace terminal::texts {

// The text of a pair in a given language; core::tr picks the shell's.
inline std::string in_language(const core::Text& text, core::Language language) {
  // Any language other than Portuguese gets the English text.
  return language == core::Language::Portuguese ? text.pt : text.en;
}

inline constexpr core::Text kChoosePort{"Escolha a porta Bluetooth da maquininha.",
                                        "Choose the card terminal's Bluetooth port."};
// load_sdk follows this with a space, the library path, ": " and the loader's reason.
inline constexpr core::Text kCouldNotLoad{"Não foi possível carregar", "Couldn't load"};

inline constexpr core::Text kNotReady{
    "Maquininha não está pronta — confira se está ligada e pareada.",
    "Card terminal not ready — check that it's on and paired."};
inline constexpr core::Text kDeclined{"Transação negada.", "Transaction declined."};
inline constexpr core::Text kNoBtSerial{
    "Driver Bluetooth (BTSerial) não encontrado ao lado do SDK.",
    "Bluetooth driver (BTSerial) not found next to the SDK."};
inline constexpr core::Text kNoTransactionData{"Sem dados de transação.", "No transaction data."};
inline constexpr core::Text kTimeout{"Falha de comunicação com a maquininha (timeout).",
                                     "Communication with the card terminal failed (timeout)."};
// sdk_error_message appends " (CODE)." to this text.
inline constexpr core::Text kGenericError{"Erro do PlugPag", "PlugPag error"};

// run_refund refuses with this text when the requested transaction code is not the SDK's last
// approved sale.
inline constexpr core::Text kNotLastSale{
    "Esta não é a última venda feita nesta maquininha — o SDK só estorna a última. Estorne "
    "pela maquininha ou pelo app PagBank e marque como estornada no Billing.",
    "This isn't the last sale made on this card terminal — the SDK only refunds the last "
    "one. Refund it on the terminal or in the PagBank app and mark it as refunded in Billing."};

// This text is the same in both languages.
inline constexpr core::Text kDeviceSuffix{" (Bluetooth)", " (Bluetooth)"};
inline constexpr core::Text kIncomingPort{"entrada Bluetooth (não é aparelho)",
                                          "Bluetooth incoming (not a device)"};
inline constexpr core::Text kSerialPort{"porta serial", "serial port"};

// Portuguese only.
inline constexpr const char* kSetVersionNameFailed = "SetVersionName falhou (";
// With kMissingFunctionTail and the loader text this gives "Função <name> ausente no SDK:
// <reason>".
inline constexpr const char* kMissingFunction = "Função ";
inline constexpr const char* kMissingFunctionTail = " ausente no SDK: ";

}  // namespace terminal::texts
