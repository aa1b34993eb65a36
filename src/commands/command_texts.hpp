#pragma once
// Texts shared by the command groups, in both languages.
#include <string>

#include "core/texts.hpp"

namespace commands {

// A text that becomes the user's language wherever a std::string is taken
// (base::fail included).
struct Translated {
  core::Text text;
  operator std::string() const { return core::tr(text); }
};

// Page calls are served only after start-up, so this is a safety net.
inline constexpr core::Text kStillStarting{"O programa ainda está iniciando.",
                                           "The program is still starting."};
inline constexpr core::Text kInvalidOrganisation{"Organização inválida.", "Invalid organisation."};
// A billing call of the page that is not on its list (commands/page_billing.hpp).
inline constexpr core::Text kNotAPageBillingCall{"A página não pode fazer esta chamada ao faturamento.",
                                                 "The page cannot make this billing call."};

}  // namespace commands
