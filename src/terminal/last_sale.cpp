/*
 * Asks the loaded SDK for its last approved transaction and turns the returned code into a decoded
 * record, an empty answer or the SDK's error message.
 */
#include "terminal/last_sale.hpp"

#include "terminal/sdk_codes.hpp"
#include "terminal/sdk_connection.hpp"

namespace terminal {

base::Result<std::optional<TransactionResult>> last_approved_sale(const SdkLibrary& library) {
  auto last_status =
      library.function<sdk::GetLastApprovedTransactionStatus>("GetLastApprovedTransactionStatus");
  if (!last_status) return base::fail(last_status.error());
  auto record = new_result_record();
  const int code = (*last_status)(record.get());
  if (code == sdk_code::kOk) {
    return std::optional<TransactionResult>(decode_result_record(record.get()));
  }
  // Having no transaction data is not an error: the caller gets an empty optional rather than a
  // failure.
  if (code == sdk_code::kNoTransactionData) return std::optional<TransactionResult>();
  return base::fail(sdk_error_message(code));
}

}  // namespace terminal
