// The money desk's refund: the terminal's last sale refunded, only when it is
// this charge's sale, journaled before CancelTransaction and proven
// afterwards by the terminal's records.
//
//   refund ─► LiveOperation (one at a time; the same charge joins)
//   refund_work:
//     something the journal set aside, not acknowledged ─► refuse
//     this charge's refund approved or recorded already ─► answer it
//     the code is this charge's sale? (the journal's owner of the code, else
//       the charge as billing returns it; a code another charge owns in the
//       journal never) ─► else refuse
//     lock slot ─► cancelled? ─► connect ─► read last record L
//     settle every entry in doubt against L (desk_settle.hpp)
//       this charge's earlier refund approved now ─► answer it
//       still in doubt ─► refuse
//     run_refund: last sale is the code? ─► cancelled? ─► journal.begin
//       (predecessor = the sale) ─► start_on_terminal (cancelled meanwhile:
//       the entry closed unasked) ─► CancelTransaction
//       approved ─► journal it │ else read L again ─► judge the entry
//
// Threads: a pool thread; the terminal slot is held from the settle to the
// last read. The billing check runs before the slot is taken.
#include "core/settings.hpp"
#include "journal/reconcile.hpp"
#include "money/desk_live.hpp"
#include "money/desk_outcomes.hpp"
#include "money/desk_settle.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "session/billing.hpp"
#include "terminal/refund.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

base::Result<Json> MoneyDesk::refund(const std::string& charge_id,
                                     const std::string& transaction_code) {
  LiveOperation operation(*this, charge_id, Kind::Refund);
  if (operation.joined()) return operation.joined()->get();
  if (!operation.owner()) return base::fail(texts::busy(operation.busy_with()));
  changed();
  try {
    return operation.answer(refund_work(charge_id, transaction_code, operation.live()));
  } catch (const std::exception& e) {
    return operation.answer(base::fail(e.what()));
  }
}

base::Status MoneyDesk::check_refund_tie(const std::string& charge_id, const std::string& code) {
  if (code.empty()) return base::fail(core::tr(texts::kRefundNotTied));
  // The journal knows whose sale this is when an entry owns the code (its
  // sale, or a refund of it: journal/reconcile.hpp).
  const auto owner = journal_->owner_of(code);
  if (!owner) return base::fail(texts::journal_unread(owner.error()));
  if (*owner) {
    if ((*owner)->charge_id == charge_id) return {};
    return base::fail(core::tr(texts::kRefundNotTied));
  }
  // Not paid through this counter's journal: the charge as billing holds it.
  if (!session_) return base::fail(texts::refund_not_checked("no session"));
  const auto charge = session::billing_request(*session_, core::load_settings(data_dir_), "GET",
                                               charge_path(charge_id, ""), std::nullopt);
  if (!charge) return base::fail(texts::refund_not_checked(charge.error()));
  const auto paid_with = charge->is_object() ? charge->find("provider_transaction_code")
                                             : charge->end();
  if (charge->is_object() && paid_with != charge->end() && paid_with->is_string() &&
      paid_with->get<std::string>() == code)
    return {};
  return base::fail(core::tr(texts::kRefundNotTied));
}

base::Result<Json> MoneyDesk::refund_work(const std::string& charge_id,
                                          const std::string& transaction_code, Live& live) {
  if (auto stop = journal_stop()) return base::fail(*stop);
  const auto previous_read = journal_->latest(charge_id, Kind::Refund);
  if (!previous_read) return base::fail(texts::journal_unread(previous_read.error()));
  const std::optional<Entry>& previous = *previous_read;
  if (previous && (previous->status == Status::Approved || previous->status == Status::Recorded))
    return outcomes::refunded(*previous, true);
  const bool earlier_in_doubt = previous && previous->status == Status::Asked;
  if (auto tied = check_refund_tie(charge_id, transaction_code); !tied)
    return base::fail(tied.error());

  const auto asked = std::chrono::steady_clock::now();
  auto guard = slot_->lock();
  if (!guard) return base::fail(guard.error());
  if (cancelled(live)) return base::fail(core::tr(texts::kCancelledBeforeStart));
  auto connected = connect(*guard, asked);
  if (!connected) {
    if (earlier_in_doubt)
      return base::fail(core::tr(texts::kRefundInDoubt) + " (" + connected.error() + ")");
    return base::fail(connected.error());
  }
  const settle::LastRecord before = settle::read_last(*guard);
  if (!before.read) {
    guard->unload();
    if (earlier_in_doubt)
      return base::fail(core::tr(texts::kRefundInDoubt) + " (" + before.problem + ")");
    return base::fail(texts::last_record_unread(before.problem));
  }
  const auto settled = settle::settle(*journal_, before);
  if (!settled) return base::fail(texts::journal_unread(settled.error()));
  if (*settled > 0) changed();
  if (earlier_in_doubt) {
    const auto now_read = journal_->find(previous->id);
    if (!now_read) return base::fail(texts::journal_unread(now_read.error()));
    const std::optional<Entry>& now = *now_read;
    if (now && now->status == Status::Approved) return outcomes::refunded(*now, true);
    if (now && now->status == Status::Asked)
      return base::fail(core::tr(texts::kEarlierRefundUndecided));
  }

  const core::Settings settings = core::load_settings(data_dir_);
  std::string entry_id;
  Entry begun_entry;  // as begun: the answer's entry when the journal cannot be read after
  auto journal_refund = [&](const terminal::TransactionResult& sale) -> base::Status {
    // The operator's cancel that came while the terminal's last sale was
    // read stops the refund before it is journaled or asked.
    if (cancelled(live)) return base::fail(core::tr(texts::kCancelledBeforeStart));
    Entry intent;
    intent.kind = Kind::Refund;
    intent.charge_id = charge_id;
    intent.org_id = settings.org_id;
    intent.mode = settings.mode;
    intent.sale_code = sale.transaction_code;
    intent.user_reference = sale.user_reference;
    intent.predecessor = sale.transaction_code;  // run_refund read it just now
    intent.terminal_connection = guard->connection_id();
    auto begun = journal_->begin(intent);
    if (!begun) return base::fail(texts::journal_failed(begun.error()));
    entry_id = begun->id;
    begun_entry = *begun;
    {
      std::lock_guard lock(live_mutex_);
      live.entry_id = entry_id;
    }
    // On the terminal from here, with the SDK's cancel flag cleared; a
    // cancel that came meanwhile closes the entry unasked.
    if (!start_on_terminal(live)) {
      // Unwritten, the entry stays in doubt; the next settle finds the sale
      // still last and closes it.
      (void)journal_->update(entry_id, [](Entry& e) {
        e.status = Status::NoSale;
        e.answered_at = journal::now_ms();
      });
      entry_id.clear();
      return base::fail(core::tr(texts::kCancelledBeforeStart));
    }
    return {};
  };
  auto result = terminal::run_refund(*guard->library(), transaction_code, journal_refund);
  if (result) {
    const auto approve = [&](Entry& e) {
      e.status = Status::Approved;
      e.result = result->to_json();
      e.answered_at = journal::now_ms();
    };
    const auto written = journal_->update(entry_id, approve);
    const auto kept = written ? journal_->find(entry_id) : base::Result<std::optional<Entry>>();
    if (written && kept && *kept) return outcomes::refunded(**kept, false);
    // The refund was made; the journal could not note it (or read it back):
    // the entry stays in doubt until the next settle proves it.
    approve(begun_entry);
    Json answer = outcomes::refunded(begun_entry, false);
    answer["journal_error"] = texts::journal_not_noted(
        !written ? written.error() : !kept ? kept.error() : "no journal entry " + entry_id);
    return answer;
  }
  if (entry_id.empty()) {  // refused before CancelTransaction: nothing happened
    guard->unload();
    return base::fail(result.error());
  }
  // CancelTransaction was asked and failed: the refund may still have been made.
  const settle::LastRecord after = settle::read_last(*guard);
  base::Status judged;
  if (after.read) {
    const auto settled = settle::settle(*journal_, after, entry_id);
    if (!settled) judged = base::fail(settled.error());
  } else {
    judged = settle::note_unread(*journal_, entry_id, after.problem);
  }
  guard->unload();
  const auto entry_read = journal_->find(entry_id);
  if (!entry_read) judged = base::fail(entry_read.error());
  if (!judged)
    return base::fail(texts::noted(result.error() + " " + core::tr(texts::kRefundInDoubt), judged));
  const std::optional<Entry>& entry = *entry_read;
  if (entry && entry->status == Status::Approved) return outcomes::refunded(*entry, true);
  if (entry && entry->status == Status::NoSale) return base::fail(result.error());
  return base::fail(result.error() + " " + core::tr(texts::kRefundInDoubt));
}

}  // namespace money
