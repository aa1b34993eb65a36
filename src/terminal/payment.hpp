#pragma once
// One sale on the card terminal through SimplePaymentTransaction.
//
//   caller (the money desk): lock slot ─► ensure_connected ─► clear cancel flag
//     ─► run_payment: request ─► SDK ─► decode record
//                     ─► log line (nonzero code) ─► classify
//     ─► the caller journals the answer, decides whether to unload, releases
//
// run_payment blocks for the whole sale (the customer's card included) on
// the caller's thread; cancel_terminal (refund.hpp) ends its serial waits.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "core/payment_method.hpp"
#include "base/result.hpp"
#include "terminal/sdk_library.hpp"
#include "terminal/transaction_result.hpp"

namespace terminal {

// The fixed arguments SimplePaymentTransaction receives.
struct PaymentRequest {
  int type = 0;              // 1 credit, 2 debit, 3 voucher
  int installment_type = 1;  // 1 single payment, 2 instalments
  int installments = 1;
  std::array<char, 33> amount{};          // decimal text in minor units
  std::array<char, 11> user_reference{};  // first 10 bytes
};

PaymentRequest build_payment_request(core::PaymentMethod method, std::uint32_t installments,
                                     std::int64_t amount, std::string_view user_reference);

struct TerminalOutcome {
  enum class Kind { Approved, Denied, Failed };
  Kind kind = Kind::Failed;
  int code = 0;         // denied and failed
  std::string message;  // denied and failed
  TransactionResult result;  // approved

  base::Json to_json() const;
};

// Sorts the SDK's answer into approved, denied or failed.
TerminalOutcome classify_payment(int code, TransactionResult result);

// The plugpag.log line for a nonzero code, without the line feed.
std::string payment_log_line(std::int64_t unix_seconds, int code, std::string_view user_reference,
                             std::int64_t amount, const TransactionResult& result);

// With the slot held and connected.
base::Result<TerminalOutcome> run_payment(const SdkLibrary& library, core::PaymentMethod method,
                                          std::uint32_t installments, std::int64_t amount,
                                          const std::string& user_reference,
                                          const std::filesystem::path& log_path);

}  // namespace terminal
