#pragma once
// The card-terminal SDK's return codes the program tells apart, each named
// once with the text the operator reads for it. Any other nonzero code is a
// generic SDK error ("Erro do PlugPag (CODE)." / "PlugPag error (CODE).").
#include "terminal/terminal_texts.hpp"

namespace terminal::sdk_code {

inline constexpr int kOk = 0;
inline constexpr int kNotReady = -1003;          // terminal not ready
inline constexpr int kDeclined = -1004;          // sale declined
inline constexpr int kNoBtSerial = -1010;        // BTSerial not found beside the SDK
inline constexpr int kNoTransactionData = -1018;  // no transaction (no last sale)
inline constexpr int kTimeout = -1019;           // communication time-out

struct Named {
  int code;
  core::Text text;
};

inline constexpr Named kNamed[] = {
    {kNotReady, texts::kNotReady},
    {kDeclined, texts::kDeclined},
    {kNoBtSerial, texts::kNoBtSerial},
    {kNoTransactionData, texts::kNoTransactionData},
    {kTimeout, texts::kTimeout},
};

}  // namespace terminal::sdk_code
