#pragma once
// The terminal's last approved sale (GetLastApprovedTransactionStatus): what
// every settle reads before a payment or refund and after one that did not
// end clearly (money/desk_settle.hpp), and what a refund checks its code
// against (terminal/refund.hpp).
//
//   caller holds the slot, connected ─► GetLastApprovedTransactionStatus
//     0      ─► the record (TransactionResult)
//     -1018  ─► nullopt: the terminal has no last sale
//     other  ─► the SDK's message for the code
//
// Blocks on the caller's thread (a pool thread holding the terminal slot).
#include <optional>

#include "base/result.hpp"
#include "terminal/sdk_library.hpp"
#include "terminal/transaction_result.hpp"

namespace terminal {

// With the slot held and connected: the terminal's last approved sale, or
// nullopt when it has none (code -1018); other codes give their message.
base::Result<std::optional<TransactionResult>> last_approved_sale(const SdkLibrary& library);

}  // namespace terminal
