#pragma once
// A payment or a refund on the terminal alone: the slot held, the SDK
// connected on the configured port (a fresh connection clears a leftover
// cancel), then run_payment or run_refund. What the money desk adds around
// them (the journal, a cancel that reaches only its own operation, unloading
// the SDK after a failure) is tested with the desk; here the slot is left as
// the SDK left it.
//
// Runs on the caller's thread and holds the slot until the answer.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "core/payment_method.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"

namespace terminal_test {

inline base::Result<terminal::TerminalOutcome> held_payment(
    const std::filesystem::path& data_dir, const std::filesystem::path& sdk_dir,
    terminal::TerminalSlot& slot, std::int64_t amount, const std::string& user_reference,
    core::PaymentMethod method, std::uint32_t installments) {
  auto guard = slot.lock();
  if (!guard) return base::fail(guard.error());
  if (auto connected = terminal::ensure_connected(data_dir, sdk_dir, *guard); !connected) {
    return base::fail(connected.error());
  }
  return terminal::run_payment(*guard->library(), method, installments, amount, user_reference,
                               terminal::plugpag_log_path(data_dir));
}

inline base::Result<terminal::TransactionResult> held_refund(
    const std::filesystem::path& data_dir, const std::filesystem::path& sdk_dir,
    terminal::TerminalSlot& slot, const std::string& transaction_code) {
  auto guard = slot.lock();
  if (!guard) return base::fail(guard.error());
  if (auto connected = terminal::ensure_connected(data_dir, sdk_dir, *guard); !connected) {
    return base::fail(connected.error());
  }
  return terminal::run_refund(*guard->library(), transaction_code);
}

}  // namespace terminal_test
