#pragma once
// Refund of the last approved sale, and the operator's cancel.
//
//   caller (the money desk): lock slot ─► ensure_connected ─► run_refund:
//       last_approved_sale (terminal/last_sale.hpp) ─► same transaction code?
//         no  ─► refusal text
//         yes ─► before_cancel (the caller journals the refund; its failure
//                 stops here) ─► CancelTransaction ─► TransactionResult
//                 or the SDK's error
//     ─► the caller journals the answer, decides whether to unload, releases
//
// run_refund blocks on the caller's thread; cancel_terminal takes no lock
// and may come from any thread.
#include <functional>
#include <string>

#include "base/result.hpp"
#include "terminal/sdk_library.hpp"
#include "terminal/transaction_result.hpp"

namespace terminal {

// Runs just before CancelTransaction is called, with the sale to refund.
using BeforeCancel = std::function<base::Status(const TransactionResult& sale)>;

// With the slot held and connected.
base::Result<TransactionResult> run_refund(const SdkLibrary& library,
                                           const std::string& transaction_code,
                                           const BeforeCancel& before_cancel = {});

// Asks a running payment to stop waiting for the terminal. Takes no lock.
void cancel_terminal();

}  // namespace terminal
