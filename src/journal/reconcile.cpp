/*
 * Decides what the terminal's last-sale record says about an interrupted sale or refund. It
 * compares the record's code with the predecessor each journal entry kept. The verdicts ask a
 * History for their look-ups, so the same rules run on the database or, through ListHistory, on a
 * list in journal order. A failed look-up passes its error up. Any rule that cannot tell the
 * attempt from another sale answers Undecided.
 */
#include "journal/reconcile.hpp"

#include <algorithm>

#include "core/sdk_reference.hpp"

namespace journal {
namespace {

// A sale owns a code only when approved or recorded under that transaction code. Any other kind
// owns the code of the sale it refers to.
bool owns(const Entry& e, const std::string& code) {
  if (e.kind == Kind::Sale)
    return (e.status == Status::Approved || e.status == Status::Recorded) &&
           e.transaction_code() == code;
  return e.sale_code == code;
}

// The record was read on the connection the attempt ran on: the terminal
// kept its memory in between, so an empty record is a proof.
bool same_connection(const Entry& attempt, const std::string& connection) {
  return !connection.empty() && attempt.terminal_connection == connection;
}

}  // namespace

// No record and a record without a code both become the empty string, which the functions below
// treat as no record.
std::string predecessor_of(const std::optional<LastSale>& last) {
  return last ? last->transaction_code : std::string();
}

std::optional<Entry> owner_of(const std::string& code, const std::vector<Entry>& journal,
                              const std::string& except_id) {
  if (code.empty()) return std::nullopt;
  for (const Entry& e : journal)
    if (e.id != except_id && owns(e, code)) return e;
  return std::nullopt;
}

base::Result<std::optional<Entry>> ListHistory::owner_of(const std::string& code,
                                                         const std::string& except_id) const {
  return journal::owner_of(code, entries_, except_id);
}

// Relies on entries_ being in journal order: it stops at the attempt, and when the attempt is
// absent it checks the whole list.
base::Result<bool> ListHistory::kept_before(const std::string& attempt_id,
                                            const std::string& code) const {
  for (const Entry& e : entries_) {
    if (e.id == attempt_id) return false;
    if (e.predecessor && *e.predecessor == code) return true;
  }
  return false;
}

// An attempt missing from the list has nothing after it, so the answer is false. An entry that
// kept no predecessor never counts.
base::Result<bool> ListHistory::later_kept_other(const std::string& attempt_id,
                                                 const std::string& code) const {
  auto self = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.id == attempt_id; });
  if (self == entries_.end()) return false;
  return std::any_of(std::next(self), entries_.end(), [&](const Entry& later) {
    return later.predecessor && *later.predecessor != code;
  });
}

base::Result<std::vector<Entry>> ListHistory::with_code(const std::string& code) const {
  std::vector<Entry> out;
  if (code.empty()) return out;
  for (const Entry& e : entries_)
    if (e.transaction_code() == code || e.sale_code == code) out.push_back(e);
  return out;
}

// Example: the attempt kept predecessor A, and the terminal now reports B under the attempt's
// terminal reference. No later entry kept another code, no other entry owns B, and no entry before
// kept B. So B is this sale: ThisSale.
base::Result<SaleVerdict> sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                                       const std::string& connection, const History& history) {
  const std::string code = predecessor_of(last);
  // A later entry kept a predecessor other than the record: the record is
  // newer than that entry's start, so it hides what this attempt did.
  const auto hidden = history.later_kept_other(attempt.id, code);
  if (!hidden) return base::fail(hidden.error());
  if (*hidden) return SaleVerdict::Undecided;
  if (attempt.predecessor && *attempt.predecessor == code)
    // No record: a proof only where the terminal cannot have forgotten.
    return code.empty() && !same_connection(attempt, connection) ? SaleVerdict::Undecided
                                                                 : SaleVerdict::NoSale;
  if (code.empty()) return SaleVerdict::Undecided;  // the record before it went away
  if (last->user_reference != terminal_reference_of(attempt)) return SaleVerdict::Undecided;
  const auto owner = history.owner_of(code, attempt.id);
  if (!owner) return base::fail(owner.error());
  if (*owner) return SaleVerdict::Undecided;
  // An entry before the attempt kept the record: it is older than the attempt.
  const auto older = history.kept_before(attempt.id, code);
  if (!older) return base::fail(older.error());
  return *older ? SaleVerdict::Undecided : SaleVerdict::ThisSale;
}

base::Result<RefundVerdict> refund_verdict(const Entry& attempt,
                                           const std::optional<LastSale>& last,
                                           const std::string& connection,
                                           const History& history) {
  const std::string code = predecessor_of(last);
  const auto hidden = history.later_kept_other(attempt.id, code);
  if (!hidden) return base::fail(hidden.error());
  if (*hidden) return RefundVerdict::Undecided;
  // The terminal still reports the refunded sale as its last, which is read as the refund not
  // having happened.
  if (!attempt.sale_code.empty() && code == attempt.sale_code) return RefundVerdict::NotRefunded;
  // An empty record proves the refund only when it was read on the attempt's own connection.
  if (code.empty())
    return same_connection(attempt, connection) ? RefundVerdict::Refunded
                                                : RefundVerdict::Undecided;
  // The sale refunded, as the journal holds it: what was last before it.
  const auto holders = history.with_code(attempt.sale_code);
  if (!holders) return base::fail(holders.error());
  // Only an approved or recorded sale under the refunded code counts. If it kept the current
  // record as its predecessor, the record went back to what preceded that sale.
  for (const Entry& sale : *holders) {
    if (sale.kind != Kind::Sale || sale.transaction_code() != attempt.sale_code) continue;
    if (sale.status != Status::Approved && sale.status != Status::Recorded) continue;
    if (sale.predecessor && *sale.predecessor == code) return RefundVerdict::Refunded;
  }
  return RefundVerdict::Undecided;
}

// Says why a verdict was Undecided. It may be that no record exists, or that the record matches
// the attempt's predecessor or nothing was kept. Otherwise a newer record that no earlier entry
// saw points to another sale after the attempt.
base::Result<UndecidedWhy> undecided_why(const Entry& attempt,
                                         const std::optional<LastSale>& last,
                                         const History& history) {
  const std::string code = predecessor_of(last);
  if (code.empty()) return UndecidedWhy::NoRecord;
  if (!attempt.predecessor || *attempt.predecessor == code) return UndecidedWhy::Unknown;
  const auto older = history.kept_before(attempt.id, code);
  if (!older) return base::fail(older.error());
  return *older ? UndecidedWhy::Unknown : UndecidedWhy::AnotherSaleAfter;
}

SaleVerdict sale_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                         const std::string& connection, const std::vector<Entry>& journal) {
  // a list never fails to read
  return *sale_verdict(attempt, last, connection, ListHistory(journal));
}

RefundVerdict refund_verdict(const Entry& attempt, const std::optional<LastSale>& last,
                             const std::string& connection, const std::vector<Entry>& journal) {
  return *refund_verdict(attempt, last, connection, ListHistory(journal));
}

}  // namespace journal
