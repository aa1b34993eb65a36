// The money desk's payment: one sale on the card terminal, journaled before
// the terminal is asked and proven afterwards by the terminal's own records.
//
//   pay ─► LiveOperation (one at a time; the same charge joins)
//   pay_work:
//     something the journal set aside, not acknowledged ─► refuse
//     this charge approved or recorded already ─► answer it, ask nothing
//     lock slot ─► cancelled? ─► connect ─► read last record L
//       (unread: refuse, ask nothing; an earlier attempt stays in doubt)
//     settle every entry in doubt against L (desk_settle.hpp)
//       this charge's earlier attempt approved now ─► answer it
//       still in doubt ─► refuse: the operator settles it
//     journal.begin (predecessor = L's code) ─► start_on_terminal
//     SimplePaymentTransaction
//       approved / declined ─► journal it
//       failed, cancelled, time-out, lost ─► read L again ─► judge the entry
//         this sale ─► approved (recovered) │ no sale ─► the failure
//         undecided or unread ─► the failure with "in_doubt"
//
// Threads: a pool thread; the terminal slot is held from the first read of
// the last record to the last, so nothing is sold in between.
#include "core/settings.hpp"
#include "money/desk_live.hpp"
#include "money/desk_outcomes.hpp"
#include "money/desk_settle.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "terminal/payment.hpp"
#include "terminal/sdk_connection.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

std::string method_name(core::PaymentMethod method) {
  switch (method) {
    case core::PaymentMethod::Debit: return "debit";
    case core::PaymentMethod::Voucher: return "voucher";
    case core::PaymentMethod::Credit: break;
  }
  return "credit";
}

// `cancelled`: the operator's cancel reached the terminal's wait (a cancel
// before the terminal was asked says so in its message).
Json failed_outcome(int code, const std::string& message, bool in_doubt, bool cancelled) {
  Json outcome{{"outcome", "failed"}, {"code", code}, {"message", message}};
  if (in_doubt) outcome["in_doubt"] = true;
  if (cancelled) outcome["cancelled"] = true;
  return outcome;
}

// The terminal was never asked: the entry closes as no sale. When that
// cannot be written the entry stays in doubt, and the next settle closes it
// (its predecessor is still the terminal's last record); `text` then says so.
std::string close_unasked(journal::SaleJournal& journal, const std::string& id, std::string text) {
  const auto closed = journal.update(id, [](Entry& e) {
    e.status = Status::NoSale;
    e.answered_at = journal::now_ms();
  });
  if (!closed) text += " " + texts::journal_not_noted(closed.error());
  return text;
}

}  // namespace

base::Result<Json> MoneyDesk::pay(const SaleRequest& request) {
  LiveOperation operation(*this, request.charge_id, Kind::Sale);
  if (operation.joined()) return operation.joined()->get();
  if (!operation.owner()) return base::fail(texts::busy(operation.busy_with()));
  changed();
  try {
    return operation.answer(pay_work(request, operation.live()));
  } catch (const std::exception& e) {
    return operation.answer(base::fail(e.what()));
  }
}

base::Result<Json> MoneyDesk::pay_work(const SaleRequest& request, Live& live) {
  if (auto stop = journal_stop()) return base::fail(*stop);
  // A sale the journal already holds is recorded, never charged again.
  const auto previous_read = journal_->latest(request.charge_id, Kind::Sale);
  if (!previous_read) return base::fail(texts::journal_unread(previous_read.error()));
  const std::optional<Entry>& previous = *previous_read;
  if (previous && (previous->status == Status::Approved || previous->status == Status::Recorded))
    return outcomes::approved(*previous, true);
  const bool earlier_in_doubt = previous && previous->status == Status::Asked;

  const auto asked = std::chrono::steady_clock::now();
  auto guard = slot_->lock();
  if (!guard) return base::fail(guard.error());
  if (cancelled(live))
    return failed_outcome(0, core::tr(texts::kCancelledBeforeStart), false, false);
  auto connected = connect(*guard, asked);
  if (!connected) {
    if (!earlier_in_doubt) return base::fail(connected.error());
    return base::fail(texts::noted(core::tr(texts::kEarlierSaleInDoubt) + " (" + connected.error() + ")",
                            settle::note_unread(*journal_, previous->id, connected.error())));
  }

  // Whatever was left in doubt is judged before the terminal is asked again.
  const settle::LastRecord before = settle::read_last(*guard);
  if (!before.read) {
    guard->unload();
    if (!earlier_in_doubt) return base::fail(texts::last_record_unread(before.problem));
    return base::fail(texts::noted(core::tr(texts::kEarlierSaleInDoubt) + " (" + before.problem + ")",
                            settle::note_unread(*journal_, previous->id, before.problem)));
  }
  const auto settled = settle::settle(*journal_, before);
  if (!settled) return base::fail(texts::journal_unread(settled.error()));
  if (*settled > 0) changed();
  if (earlier_in_doubt) {
    const auto now_read = journal_->find(previous->id);
    if (!now_read) return base::fail(texts::journal_unread(now_read.error()));
    const std::optional<Entry>& now = *now_read;
    if (now && now->status == Status::Approved) return outcomes::approved(*now, true);
    if (now && now->status == Status::Asked) return base::fail(core::tr(texts::kEarlierSaleUndecided));
  }

  const core::Settings settings = core::load_settings(data_dir_);
  Entry intent;
  intent.kind = Kind::Sale;
  intent.charge_id = request.charge_id;
  intent.org_id = settings.org_id;
  intent.mode = settings.mode;
  intent.amount = request.amount;
  intent.user_reference = request.user_reference;
  intent.label = request.label;
  intent.method = method_name(request.method);
  intent.installments = request.installments;
  intent.predecessor = before.code();
  intent.terminal_connection = guard->connection_id();
  auto begun = journal_->begin(intent);
  if (!begun) return base::fail(texts::journal_failed(begun.error()));
  {
    std::lock_guard lock(live_mutex_);
    live.entry_id = begun->id;
  }
  if (!start_on_terminal(live))
    return failed_outcome(
        0, close_unasked(*journal_, begun->id, core::tr(texts::kCancelledBeforeStart)), false,
        false);

  auto outcome = terminal::run_payment(*guard->library(), request.method, request.installments,
                                       request.amount, request.user_reference,
                                       terminal::plugpag_log_path(data_dir_));
  if (!outcome) {
    // The payment function is missing: the terminal was never asked.
    guard->unload();
    return base::fail(close_unasked(*journal_, begun->id, outcome.error()));
  }
  using OutcomeKind = terminal::TerminalOutcome::Kind;
  if (outcome->kind == OutcomeKind::Approved || outcome->kind == OutcomeKind::Denied) {
    const auto written = journal_->update(begun->id, [&](Entry& e) {
      e.status = outcome->kind == OutcomeKind::Approved ? Status::Approved : Status::NoSale;
      e.result = outcome->result.to_json();
      e.answered_at = journal::now_ms();
    });
    Json answer = outcome->to_json();
    if (outcome->kind == OutcomeKind::Approved) answer["recovered"] = false;
    // The terminal's answer stands; the entry the journal could not change
    // stays in doubt until the next settle proves it from the last record.
    if (!written) answer["journal_error"] = texts::journal_not_noted(written.error());
    return answer;
  }

  // Not approved: the terminal may still have made the sale (a cancel or a
  // time-out after the card, a lost answer). Its last record tells.
  const settle::LastRecord after = settle::read_last(*guard);
  base::Status judged;
  if (after.read) {
    const auto settled = settle::settle(*journal_, after, begun->id);
    if (!settled) judged = base::fail(settled.error());
  } else {
    judged = settle::note_unread(*journal_, begun->id, after.problem);
  }
  guard->unload();
  const bool operator_cancelled = cancelled(live);
  const auto entry_read = journal_->find(begun->id);
  if (!entry_read) judged = base::fail(entry_read.error());
  if (!judged)
    return failed_outcome(outcome->code, texts::noted(outcome->message, judged), true, operator_cancelled);
  const std::optional<Entry>& entry = *entry_read;
  if (entry && entry->status == Status::Approved) return outcomes::approved(*entry, true);
  if (entry && entry->status == Status::NoSale) {
    Json answer = outcome->to_json();
    if (operator_cancelled) answer["cancelled"] = true;
    return answer;
  }
  return failed_outcome(outcome->code, outcome->message, true, operator_cancelled);
}

}  // namespace money
