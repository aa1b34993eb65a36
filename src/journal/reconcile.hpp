#pragma once
// Reading the terminal's last-sale record against the journal: was an
// attempt whose answer went missing a sale (or a refund) after all?
//
//   attempt in doubt ─► GetLastApprovedTransactionStatus ─► LastSale
//   sale_verdict(attempt, last, journal)   ThisSale | NoSale | Undecided
//   refund_verdict(attempt, last, journal) Refunded | NotRefunded | Undecided
//
// The record holds no amount. A last sale is the attempt's own when all of
// these hold:
//   - it carries the attempt's user reference (the first 10 bytes the SDK got);
//   - its date and time (the terminal's local clock) are not earlier than
//     the attempt's start, less kClockAllowanceMs for the two clocks; a date
//     the terminal wrote in another shape cannot rule it out;
//   - its transaction code is not a sale the journal already gave to a
//     charge (recorded, awaiting recording, or refunded).
// It is proven NOT to be a sale of the attempt when the terminal has no last
// sale, or when its last sale is older than the attempt: a code the journal
// saw approved before the attempt started, or a date and time before it
// (less the allowance). Anything else (another sale, newer than the attempt)
// hides what the attempt did: the attempt stays in doubt.
//
// Pure functions, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"

namespace journal {

inline constexpr std::int64_t kClockAllowanceMs = 10 * 60 * 1000;
inline constexpr std::size_t kSdkReferenceBytes = 10;

// What the terminal answered to GetLastApprovedTransactionStatus, when it
// answered: nullopt inside means "no last sale" (code -1018).
struct LastSale {
  std::string transaction_code;
  std::string user_reference;
  std::string date;  // dd/mm/yyyy
  std::string time;  // hh:mm:ss
};

enum class SaleVerdict { ThisSale, NoSale, Undecided };
enum class RefundVerdict { Refunded, NotRefunded, Undecided };

// `journal` is every entry (the attempt itself included).
SaleVerdict sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                         const std::vector<Entry>& journal);
RefundVerdict refund_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                             const std::vector<Entry>& journal);

// The terminal's date and time as unix ms, read as this computer's local
// time; nullopt when they are not dd/mm/yyyy and hh:mm:ss.
std::optional<std::int64_t> terminal_time_ms(const std::string& date, const std::string& time);

}  // namespace journal
