#pragma once
// Every text the sign-in shows, in both languages.
#include "core/texts.hpp"

namespace login::texts {

inline constexpr core::Text kBrowserFailed{"Não foi possível abrir o navegador",
                                           "Couldn't open the browser"};
inline constexpr core::Text kTimedOut{"Tempo esgotado esperando o login no navegador.",
                                      "Timed out waiting for sign-in in the browser."};
inline constexpr core::Text kCancelled{"Login cancelado.", "Sign-in cancelled."};

}  // namespace login::texts
