#pragma once
// The executable's own texts, in both languages (core/texts.hpp picks one).
#include "core/texts.hpp"

namespace shell::texts {

// A second program found the data folder held by another one it cannot hand
// its command line to (another runtime folder: another session, another
// XDG_RUNTIME_DIR). It ends without touching the terminal or the journal.
inline constexpr core::Text kAnotherCopyRuns{
    "Outra cópia do Tarvo Billing POS já está aberta com esta pasta de dados. "
    "Use a que está aberta; esta não foi iniciada.",
    "Another copy of Tarvo Billing POS is already open with this data folder. "
    "Use the one that is open; this one did not start."};

}  // namespace shell::texts
