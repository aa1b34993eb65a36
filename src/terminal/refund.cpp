/*
 * Refunds only the sale the SDK reports as its last approved one, by CancelTransaction, after the
 * caller's hook has run; cancel_terminal just raises the shared cancel flag.
 */
#include "terminal/refund.hpp"

#include <optional>

#include "terminal/cancel_flag.hpp"
#include "terminal/last_sale.hpp"
#include "terminal/sdk_codes.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_texts.hpp"
#include "terminal/timeout_adjustment.hpp"

namespace terminal {

base::Result<TransactionResult> run_refund(const SdkLibrary& library,
                                           const std::string& transaction_code,
                                           const BeforeCancel& before_cancel) {
  auto cancel = library.function<sdk::CancelTransaction>("CancelTransaction");
  if (!cancel) return base::fail(cancel.error());
  auto last_sale = last_approved_sale(library);
  if (!last_sale) return base::fail(last_sale.error());
  // An empty code, no last sale at all, or a different code all give the same refusal, before the
  // SDK is asked anything.
  if (transaction_code.empty() || !*last_sale ||
      (*last_sale)->transaction_code != transaction_code) {
    return base::fail(core::tr(texts::kNotLastSale));
  }
  // The hook runs only once the sale matches, so a refused refund is never journaled; its failure
  // stops before CancelTransaction.
  if (before_cancel) {
    if (auto ready = before_cancel(**last_sale); !ready) return base::fail(ready.error());
  }

  auto record = new_result_record();
  // The CustomerWait object lives only for the SDK call.
  const int code = [&] {
    CustomerWait customer;
    return (*cancel)(record.get());
  }();
  // The record is decoded even on failure, so that its message can follow the SDK's error text.
  TransactionResult result = decode_result_record(record.get());
  if (code == sdk_code::kOk) return result;
  std::string message = sdk_error_message(code);
  // For example, code -1004 with the record message "X" gives "Transaction declined. X" in
  // English.
  if (!result.message.empty()) message += " " + result.message;
  return base::fail(std::move(message));
}

void cancel_terminal() { cancel_requested().exchange(true, std::memory_order_seq_cst); }

}  // namespace terminal
