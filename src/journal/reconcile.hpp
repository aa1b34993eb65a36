#pragma once
// Reading the terminal's last approved record against the journal: was an
// attempt whose answer went missing a sale (or a refund) after all? Decided
// by transaction codes and references only; the terminal's date and time are
// kept for showing and never decide anything (a clock set wrong, another time
// zone or a flat battery would otherwise turn a sale into "no sale").
//
//   just before the SDK is asked: last record ─► entry.predecessor
//                                 (its code, "" when the terminal has none)
//   any end that is not a clear approval, and every later settle:
//     GetLastApprovedTransactionStatus ─► LastSale (or none)
//     sale_verdict(attempt, last, connection, journal)   ThisSale | NoSale | Undecided
//     refund_verdict(attempt, last, connection, journal) Refunded | NotRefunded | Undecided
//   (`connection`: the terminal connection the record was read on,
//    terminal::TerminalSlot::Guard::connection_id)
//
// "No record" proves nothing once the terminal may have lost its memory (a
// restart of the terminal forgets its last record, as it does at the start
// of a day): an empty record decides only when it was read on the very
// connection the attempt ran on (entry.terminal_connection, neither
// unknown), so the terminal provably kept its memory in between. Otherwise
// the entry stays Undecided and waits for the settle's other proofs or the
// operator. For a refund the empty record would prove Refunded; taken
// wrongly that closes a refund never made (the customer unpaid, the sale
// marked refunded), so the safe side is the same: Undecided.
//
// A sale attempt (code C = the last record's, "" when none):
//   - C is the attempt's predecessor: nothing was sold since it was asked,
//     so NoSale (C empty: only on the attempt's own connection);
//   - C is new, carries the attempt's reference as the terminal holds it
//     (core/sdk_reference.hpp: the single-byte form the SDK got, as the
//     record reads back), no other entry owns it and no earlier entry kept
//     it as its predecessor: ThisSale;
//   - anything else: Undecided.
// A refund attempt of sale S:
//   - S is still last: NotRefunded;
//   - no last record (read on the attempt's own connection), or S's own
//     predecessor last (the simulated terminal forgets a refunded sale; a
//     real one may show the sale before it): Refunded;
//   - anything else: Undecided.
// For both, a later entry of the journal that kept a predecessor other than
// C proves C newer than that entry's start, so it cannot tell what this
// attempt did: Undecided. An entry written before predecessors were kept
// (nullopt) is never judged NoSale; only its reference on an unowned code
// proves its sale.
//
// A code is owned by another entry when that entry holds it as its sale
// (approved or recorded), or refunds (or tried to refund) that sale.
//
// The verdicts ask the journal through History (journal/history.hpp): the
// settle hands them the SaleJournal (keyed look-ups by index), the rule
// tables a list of entries (ListHistory). A look-up that fails fails the
// verdict.
//
// Pure functions (beyond the look-ups), any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/entry.hpp"
#include "journal/history.hpp"

namespace journal {

// What the terminal answered to GetLastApprovedTransactionStatus, when it
// answered: nullopt inside means "no last record" (code -1018).
struct LastSale {
  std::string transaction_code;
  std::string user_reference;
  std::string date;  // dd/mm/yyyy, the terminal's own clock: shown, never judged
  std::string time;  // hh:mm:ss, likewise
};

enum class SaleVerdict { ThisSale, NoSale, Undecided };
enum class RefundVerdict { Refunded, NotRefunded, Undecided };

// The code a predecessor keeps for a last record ("" for none).
std::string predecessor_of(const std::optional<LastSale>& last);

// `connection`: the terminal connection `last` was read on ("" unknown).
base::Result<SaleVerdict> sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                                       const std::string& connection, const History& history);
base::Result<RefundVerdict> refund_verdict(const Entry& attempt,
                                           const std::optional<LastSale>& last,
                                           const std::string& connection,
                                           const History& history);

// Why an attempt stays undecided, for its note (says only what happened):
//   AnotherSaleAfter  the last record is a sale newer than the attempt's
//                     start that is not its own (a code other than its
//                     predecessor, kept by no entry before it)
//   NoRecord          the terminal holds no last record now
//   Unknown           neither can be told (an entry written before
//                     predecessors were kept, an older record shown again)
enum class UndecidedWhy { AnotherSaleAfter, NoRecord, Unknown };
base::Result<UndecidedWhy> undecided_why(const Entry& attempt,
                                         const std::optional<LastSale>& last,
                                         const History& history);

// A list of entries, oldest first (the attempt itself included), as a
// History; its look-ups never fail.
class ListHistory final : public History {
 public:
  explicit ListHistory(const std::vector<Entry>& entries) : entries_(entries) {}
  base::Result<std::optional<Entry>> owner_of(const std::string& code,
                                              const std::string& except_id) const override;
  base::Result<bool> kept_before(const std::string& attempt_id,
                                 const std::string& code) const override;
  base::Result<bool> later_kept_other(const std::string& attempt_id,
                                      const std::string& code) const override;
  base::Result<std::vector<Entry>> with_code(const std::string& code) const override;

 private:
  const std::vector<Entry>& entries_;
};

// The verdicts over a list (`journal` is every entry, oldest first).
SaleVerdict sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                         const std::string& connection, const std::vector<Entry>& journal);
RefundVerdict refund_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                             const std::string& connection, const std::vector<Entry>& journal);

// The entry other than `except_id` that owns `code` as its sale, if any (a
// copy).
std::optional<Entry> owner_of(const std::string& code, const std::vector<Entry>& journal,
                      const std::string& except_id = {});

}  // namespace journal
