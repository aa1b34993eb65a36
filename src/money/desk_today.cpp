// How the operator settles what the terminal can no longer decide, and
// their acknowledgement of a journal problem. (status() and journal_stop()
// are desk_status.cpp's; today(), the day's list and totals, desk_day.cpp's.)
//
//   resolve_doubt(id, charged, code)
//       the settle at start first (reconcile_open), when the terminal answers
//       unknown ─► refuse │ an operation runs ─► refuse │ not in doubt ─► refuse
//       decided meanwhile ─► refuse, naming what it became (the dialog
//                            closes and the list refreshes)
//       a sale, charged ("The customer was charged"): the receipt's code,
//           never a refund's code, never one another entry owns, and when
//           the terminal's last record carries it, with this entry's
//           reference (else refused with what the terminal shows)
//                ─► approved with the code, resolved_by / resolved_at
//                ─► recorded in billing (complete); a failure leaves it
//                   awaiting recording; the resolution stands
//       a sale, not charged ─► no_sale (the charge can be paid again)
//       a refund, made ("The refund was made"): the refund's code when the
//           operator has it (checked the same way), else none
//                ─► approved ─► recorded in billing as refunded
//                   (refund-external; without a code, with the charge id)
//       a refund, not made ─► no_sale (the sale stays paid and can be
//                   refunded again)
//   acknowledge_journal_problem()  the money goes on without what was set
//              aside (nothing changes for a problem with nothing set aside)
//
// Threads: acknowledge_journal_problem answers at once on any thread; resolve_doubt runs on the pool (it records in billing). The
// journal's own update decides a race with a settle: whoever finds the entry
// still in doubt writes it.
#include <algorithm>
#include <mutex>

#include "core/sdk_reference.hpp"
#include "journal/reconcile.hpp"
#include "money/day_report.hpp"
#include "money/desk_live.hpp"
#include "money/desk_settle.hpp"
#include "money/money_desk.hpp"
#include "core/sdk_reference.hpp"
#include "money/money_texts.hpp"
#include "session/session_store.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

bool typed_code_ok(const std::string& code) {
  if (code.empty() || code.size() > kLongestTypedCode) return false;
  return std::all_of(code.begin(), code.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

}  // namespace

std::string MoneyDesk::operator_name() const {
  if (!session_) return {};
  const auto user = session_->current_user();
  if (!user) return {};
  return user->name.empty() ? user->email : user->name;
}

base::Status MoneyDesk::check_typed_code(const Entry& entry, const std::string& code,
                                         const std::optional<settle::LastRecord>& last) const {
  const auto holders = journal_->with_code(code);
  if (!holders) return base::fail(texts::journal_unread(holders.error()));
  for (const Entry& other : *holders) {
    if (other.id == entry.id || other.kind != Kind::Refund) continue;
    // Another refund's own code (never the charge id it falls back to).
    if (result_code(other) == code) return base::fail(texts::refund_code(other.charge_id));
  }
  // A copy of the owner, never a pointer into a list.
  const auto owner = journal_->owner_of(code, entry.id);
  if (!owner) return base::fail(texts::journal_unread(owner.error()));
  if (*owner) return base::fail(texts::code_owned((*owner)->charge_id));
  // The terminal's last record carries the code: it must be this sale.
  if (entry.kind == Kind::Sale && last && last->read && last->sale &&
      last->sale->transaction_code == code) {
    const std::string ours = journal::terminal_reference_of(entry);
    if (last->sale->user_reference != ours)
      return base::fail(texts::terminal_shows(last->sale->user_reference, ours));
  }
  return {};
}

base::Result<Json> MoneyDesk::resolve_doubt(const std::string& entry_id, bool charged,
                                            const std::string& transaction_code) {
  const auto known = journal_->find(entry_id);
  if (!known) return base::fail(texts::journal_unread(known.error()));
  if (!*known) return base::fail(core::tr(texts::kUnknownEntry));
  // What the terminal can still tell goes first: the entry may be decided
  // now, and a sale that proves another entry is that entry's. The record
  // read then also checks the operator's code.
  const auto settled = settle_open();
  if (!settled) return base::fail(settled.error());
  const std::optional<settle::LastRecord>& last = *settled;
  const auto read = journal_->find(entry_id);
  if (!read) return base::fail(texts::journal_unread(read.error()));
  if (!*read) return base::fail(core::tr(texts::kUnknownEntry));
  const Entry& entry = **read;
  {
    std::lock_guard lock(live_mutex_);
    if (live_) return base::fail(texts::busy(live_->charge_id));
  }
  if (entry.status != Status::Asked) {
    // Decided meanwhile (the settle above, or an earlier pass): a sale or
    // refund the terminal proved goes to billing now, not at the next pass.
    if (entry.status == Status::Approved) (void)record_entry(entry);
    return base::fail(texts::no_longer_in_doubt(entry));
  }
  const bool sale = entry.kind == Kind::Sale;
  // A sale needs the receipt's code; a refund made may come without one.
  if (charged && (sale || !transaction_code.empty())) {
    if (!typed_code_ok(transaction_code)) return base::fail(core::tr(texts::kCodeRequired));
    if (auto checked = check_typed_code(entry, transaction_code, last); !checked)
      return base::fail(checked.error());
  }

  const std::string by = operator_name();
  bool was_in_doubt = false;
  const auto written = journal_->update(entry_id, [&](Entry& e) {
    if (e.status != Status::Asked) return;
    was_in_doubt = true;
    e.status = charged ? Status::Approved : Status::NoSale;
    if (charged && !transaction_code.empty()) e.result = Json{{"transaction_code", transaction_code}};
    e.answered_at = journal::now_ms();
    e.note.clear();
    e.resolved_by = by;
    e.resolved_at = e.answered_at;
  });
  if (!written) {
    // Read but not committed, the answer stays in memory for the next write;
    // unread, nothing changed. Either way the operator hears it.
    changed();
    return base::fail(texts::journal_failed(written.error()));
  }
  const auto resolved = journal_->find(entry_id);
  if (!resolved) return base::fail(texts::journal_unread(resolved.error()));
  if (!*resolved) return base::fail(core::tr(texts::kUnknownEntry));
  if (!was_in_doubt) {
    if ((*resolved)->status == Status::Approved) (void)record_entry(**resolved);
    return base::fail(texts::no_longer_in_doubt(**resolved));
  }
  changed();
  // A sale made goes to billing as paid, a refund made as refunded
  // (refund-external); a failure leaves it awaiting recording.
  if (charged) (void)record_entry(**resolved);
  const auto shown = journal_->find(entry_id);
  if (!shown) return base::fail(texts::journal_unread(shown.error()));
  if (!*shown) return base::fail(core::tr(texts::kUnknownEntry));
  return today_entry(**shown, *journal_);
}

Json MoneyDesk::acknowledge_journal_problem() {
  journal_->acknowledge_problem();
  changed();
  return status();
}

}  // namespace money
