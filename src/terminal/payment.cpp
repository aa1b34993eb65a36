/*
 * Builds the fixed arguments for one sale, runs the sale through the SDK's
 * SimplePaymentTransaction, and sorts the answer into approved, denied or failed. run_payment
 * chains the steps: build the request, call the SDK while the customer waits, decode the record,
 * log any nonzero code, then classify. The request builder, the classifier and the log-line
 * builder take plain values, so each can be called on its own.
 */
#include "terminal/payment.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/sdk_reference.hpp"
#include "terminal/sdk_codes.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/sdk_log.hpp"
#include "terminal/timeout_adjustment.hpp"

namespace terminal {
namespace {

// Clamped at zero, so a clock set before 1970 gives 0 rather than a negative stamp.
std::int64_t seconds_since_epoch() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

PaymentRequest build_payment_request(core::PaymentMethod method, std::uint32_t installments,
                                     std::int64_t amount, std::string_view user_reference) {
  PaymentRequest request;
  request.type = static_cast<int>(method);
  // Only credit with two or more instalments switches to instalment mode. A count of 0 or 1, or
  // any debit or voucher sale, keeps the defaults of 1 and 1.
  if (method == core::PaymentMethod::Credit && installments >= 2) {
    request.installment_type = 2;
    // The SDK takes a 32-bit signed count; larger values are capped rather
    // than wrapped into a negative number.
    request.installments = static_cast<int>(std::min<std::uint32_t>(installments, INT32_MAX));
  }
  // For example, 1990 becomes "1990". The longest possible text, "-9223372036854775808", is 20
  // bytes, so the zero-filled 33-byte array always keeps a terminating NUL.
  const std::string digits = std::to_string(amount);  // "-5", "1990"
  std::memcpy(request.amount.data(), digits.data(), digits.size());  // at most 20 bytes
  // The single-byte form the journal also keeps and compares
  // (core/sdk_reference.hpp), at most the field's 10 bytes.
  const std::string reference = core::sdk_reference_bytes(user_reference);
  // At most 10 bytes are copied, so the array's 11th byte stays zero and ends the text.
  std::memcpy(request.user_reference.data(), reference.data(), reference.size());
  return request;
}

TerminalOutcome classify_payment(int code, TransactionResult result) {
  TerminalOutcome outcome;
  outcome.code = code;
  if (code == sdk_code::kDeclined) {
    outcome.kind = TerminalOutcome::Kind::Denied;
    outcome.message = result.message.empty() ? sdk_error_message(code) : result.message;
  } else if (code == sdk_code::kOk ||
             (!result.transaction_code.empty() && !result.host_nsu.empty() &&
              code != sdk_code::kTimeout && code != sdk_code::kNoTransactionData &&
              code != sdk_code::kNotReady)) {
    // Reached on code 0, or on another code when the record carries both a transaction code and a
    // host NSU, unless that code is timeout, no transaction data or not ready.
    outcome.kind = TerminalOutcome::Kind::Approved;
  } else {
    outcome.kind = TerminalOutcome::Kind::Failed;
    outcome.message = sdk_error_message(code);
    // The SDK's text for the code, followed by the record's own message after a space when the
    // record has one.
    if (!result.message.empty()) outcome.message += " " + result.message;
  }
  // Kept for every kind, though to_json emits it only for approved outcomes.
  outcome.result = std::move(result);
  return outcome;
}

base::Json TerminalOutcome::to_json() const {
  switch (kind) {
    case Kind::Approved: return base::Json{{"outcome", "approved"}, {"result", result.to_json()}};
    case Kind::Denied: return base::Json{{"outcome", "denied"}, {"code", code}, {"message", message}};
    case Kind::Failed: break;
  }
  return base::Json{{"outcome", "failed"}, {"code", code}, {"message", message}};
}

std::string payment_log_line(std::int64_t unix_seconds, int code, std::string_view user_reference,
                             std::int64_t amount, const TransactionResult& result) {
  // Space-separated key=value fields in a fixed order. Values are written unescaped, so a message
  // containing spaces simply runs on to the end of the line.
  std::string line = std::to_string(unix_seconds);
  line += " code=" + std::to_string(code);
  line += " ref=";
  line += user_reference;
  line += " amount=" + std::to_string(amount);
  line += " transaction_code=" + result.transaction_code;
  line += " host_nsu=" + result.host_nsu;
  line += " date=" + result.date;
  line += " time=" + result.time;
  line += " brand=" + result.card_brand;
  line += " message=" + result.message;
  return line;
}

base::Result<TerminalOutcome> run_payment(const SdkLibrary& library, core::PaymentMethod method,
                                          std::uint32_t installments, std::int64_t amount,
                                          const std::string& user_reference,
                                          const std::filesystem::path& log_path) {
  auto pay = library.function<sdk::SimplePaymentTransaction>("SimplePaymentTransaction");
  if (!pay) return base::fail(pay.error());

  const PaymentRequest request = build_payment_request(method, installments, amount, user_reference);
  auto record = new_result_record();
  // CustomerWait lives only inside this lambda, so its stretched waits end as soon as the SDK call
  // returns, before decoding and logging.
  const int code = [&] {
    CustomerWait customer;  // the customer's card: the SDK's waits are stretched
    return (*pay)(request.type, request.installment_type, request.installments,
                  request.amount.data(), request.user_reference.data(), record.get());
  }();
  TransactionResult result = decode_result_record(record.get());
  record.reset();

  // Keyed on the raw code, so a nonzero code that classify_payment still counts as approved is
  // logged as well.
  if (code != sdk_code::kOk) {
    append_log_line(log_path,
                    payment_log_line(seconds_since_epoch(), code, user_reference, amount, result));
  }
  return classify_payment(code, std::move(result));
}

}  // namespace terminal
