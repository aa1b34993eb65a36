#include "money/money_desk.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include "core/settings.hpp"
#include "journal/reconcile.hpp"
#include "money/money_texts.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"

namespace money {

using base::Json;
using journal::Entry;
using journal::Kind;
using journal::Status;

namespace {

// One pass at a time: holds `flag` while it lives, or is empty when another
// pass holds it already.
class SinglePass {
 public:
  explicit SinglePass(std::atomic<bool>& flag) : flag_(flag), mine_(!flag.exchange(true)) {}
  SinglePass(const SinglePass&) = delete;
  SinglePass& operator=(const SinglePass&) = delete;
  ~SinglePass() {
    if (mine_) flag_.store(false);
  }
  explicit operator bool() const { return mine_; }

 private:
  std::atomic<bool>& flag_;
  bool mine_;
};

std::string method_name(core::PaymentMethod method) {
  switch (method) {
    case core::PaymentMethod::Debit: return "debit";
    case core::PaymentMethod::Voucher: return "voucher";
    case core::PaymentMethod::Credit: break;
  }
  return "credit";
}

journal::LastSale last_sale_of(const terminal::TransactionResult& r) {
  return {r.transaction_code, r.user_reference, r.date, r.time};
}

Json approved_outcome(const Entry& entry) {
  Json result = entry.result.is_object() ? entry.result : Json::object();
  return Json{{"outcome", "approved"}, {"result", std::move(result)},
              {"recovered", entry.recovered}};
}

Json failed_outcome(int code, const std::string& message, bool in_doubt) {
  Json outcome{{"outcome", "failed"}, {"code", code}, {"message", message}};
  if (in_doubt) outcome["in_doubt"] = true;
  return outcome;
}

}  // namespace

std::int64_t retry_delay_ms(int attempts) {
  std::int64_t delay = kFirstRetryMs;
  for (int i = 1; i < attempts && delay < kLongestRetryMs; ++i) delay *= 2;
  return std::min(delay, kLongestRetryMs);
}

// One operation on the terminal: its charge, the journal entry it works on,
// whether the operator cancelled it and whether it reached the terminal.
struct MoneyDesk::Live {
  std::string charge_id;
  Kind kind = Kind::Sale;
  std::string entry_id;       // guarded by live_mutex_
  bool cancelled = false;     // guarded by live_mutex_
  bool on_terminal = false;   // guarded by live_mutex_
  std::shared_future<base::Result<Json>> answer;
};

// Registers an operation for its whole run; a second one for the same
// charge and kind waits for the first's answer instead of running.
class MoneyDesk::LiveOperation {
 public:
  LiveOperation(MoneyDesk& desk, const std::string& charge_id, Kind kind) : desk_(desk) {
    std::lock_guard lock(desk_.live_mutex_);
    if (desk_.live_) {
      if (desk_.live_->charge_id == charge_id && desk_.live_->kind == kind) {
        joined_ = desk_.live_->answer;
      } else {
        busy_with_ = desk_.live_->charge_id;
      }
      return;
    }
    live_ = std::make_shared<Live>();
    live_->charge_id = charge_id;
    live_->kind = kind;
    live_->answer = promise_.get_future().share();
    desk_.live_ = live_;
  }
  ~LiveOperation() {
    if (!live_) return;
    if (!answered_) promise_.set_value(base::fail("the operation ended without an answer"));
    {
      std::lock_guard lock(desk_.live_mutex_);
      desk_.live_.reset();
    }
    terminal::cancel_requested().store(false);  // a late cancel must not reach the next one
    desk_.changed();
  }

  bool owner() const { return live_ != nullptr; }
  const std::optional<std::shared_future<base::Result<Json>>>& joined() const { return joined_; }
  const std::string& busy_with() const { return busy_with_; }
  Live& live() { return *live_; }
  base::Result<Json> answer(base::Result<Json> result) {
    promise_.set_value(result);
    answered_ = true;
    return result;
  }

 private:
  MoneyDesk& desk_;
  std::shared_ptr<Live> live_;
  std::promise<base::Result<Json>> promise_;
  bool answered_ = false;
  std::optional<std::shared_future<base::Result<Json>>> joined_;
  std::string busy_with_;
};

namespace {

// Applies the rules' verdict on the terminal's last sale to a journal entry.
// The verdict written into an entry: approved from the terminal's record,
// closed as no sale, or a note that it stays in doubt. An entry already
// decided keeps its status. True when the entry changed.
bool apply_sale_verdict(Entry& e, journal::SaleVerdict verdict,
                        const std::optional<terminal::TransactionResult>& record) {
  if (verdict == journal::SaleVerdict::ThisSale) {
    e.status = Status::Approved;
    e.recovered = true;
    e.result = record ? record->to_json() : Json::object();
    e.answered_at = journal::now_ms();
    e.note.clear();
    return true;
  }
  if (e.status != Status::Asked) return false;
  if (verdict == journal::SaleVerdict::NoSale) {
    e.status = Status::NoSale;
    e.answered_at = journal::now_ms();
  } else {
    e.note = core::tr(texts::kSaleInDoubt);
  }
  return true;
}

bool apply_refund_verdict(Entry& e, journal::RefundVerdict verdict) {
  if (e.status != Status::Asked) return false;
  if (verdict == journal::RefundVerdict::Refunded) {
    e.status = Status::Approved;
    e.recovered = true;
    e.answered_at = journal::now_ms();
    e.note.clear();
  } else if (verdict == journal::RefundVerdict::NotRefunded) {
    e.status = Status::NoSale;
    e.answered_at = journal::now_ms();
  } else {
    e.note = core::tr(texts::kRefundInDoubt);
  }
  return true;
}

// Reads the terminal's last sale against one entry and writes the verdict.
struct Reconciler {
  journal::SaleJournal& journal;

  journal::SaleVerdict sale(const Entry& entry, const std::optional<journal::LastSale>& last,
                            const std::optional<terminal::TransactionResult>& record) {
    const auto verdict = journal::sale_verdict(entry, last, journal.entries());
    (void)journal.update(entry.id, [&](Entry& e) { apply_sale_verdict(e, verdict, record); });
    return verdict;
  }

  journal::RefundVerdict refund(const Entry& entry, const std::optional<journal::LastSale>& last) {
    const auto verdict = journal::refund_verdict(entry, last, journal.entries());
    (void)journal.update(entry.id, [&](Entry& e) { apply_refund_verdict(e, verdict); });
    return verdict;
  }
};

// The last sale as both the record and the rules' view of it.
struct LastAnswer {
  bool asked = false;
  std::string problem;
  std::optional<terminal::TransactionResult> record;
  std::optional<journal::LastSale> sale;
};

LastAnswer ask_last_sale(terminal::TerminalSlot::Guard& slot) {
  LastAnswer answer;
  if (!slot.library()) {
    answer.problem = "not connected";
    return answer;
  }
  auto last = terminal::last_approved_sale(*slot.library());
  if (!last) {
    answer.problem = last.error();
    return answer;
  }
  answer.asked = true;
  if (*last) {
    answer.record = **last;
    answer.sale = last_sale_of(**last);
  }
  return answer;
}

}  // namespace

MoneyDesk::MoneyDesk(std::filesystem::path data_dir, std::filesystem::path sdk_dir,
                     std::shared_ptr<terminal::TerminalSlot> slot,
                     std::shared_ptr<journal::SaleJournal> journal,
                     std::shared_ptr<session::SessionStore> session)
    : data_dir_(std::move(data_dir)),
      sdk_dir_(std::move(sdk_dir)),
      slot_(std::move(slot)),
      journal_(std::move(journal)),
      session_(std::move(session)) {}

void MoneyDesk::changed() const {
  if (!listener_) return;
  try {
    listener_();
  } catch (...) {
    // Telling the window is a courtesy; the journal already holds the truth.
  }
}

bool MoneyDesk::cancelled(const Live& live) const {
  std::lock_guard lock(live_mutex_);
  return live.cancelled;
}

bool MoneyDesk::start_on_terminal(Live& live) {
  {
    std::lock_guard lock(live_mutex_);
    if (live.cancelled) return false;
    live.on_terminal = true;
    // A cancel meant for another operation does not reach this one.
    terminal::cancel_requested().store(false);
  }
  changed();
  return true;
}

void MoneyDesk::cancel(const std::string& charge_id) {
  std::lock_guard lock(live_mutex_);
  if (!live_) return;
  if (!charge_id.empty() && live_->charge_id != charge_id) return;
  live_->cancelled = true;
  if (live_->on_terminal) terminal::cancel_requested().exchange(true, std::memory_order_seq_cst);
}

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
  // A sale the journal already holds is recorded, never charged again.
  const auto previous = journal_->latest(request.charge_id, Kind::Sale);
  if (previous && (previous->status == Status::Approved || previous->status == Status::Recorded)) {
    Entry shown = *previous;
    shown.recovered = true;
    return approved_outcome(shown);
  }

  const auto asked = std::chrono::steady_clock::now();
  auto guard = slot_->lock();
  if (!guard) return base::fail(guard.error());
  if (cancelled(live)) return failed_outcome(0, core::tr(texts::kCancelledBeforeStart), false);
  auto connected = connect(*guard, asked);
  if (!connected) {
    if (previous && previous->status == Status::Asked) {
      (void)journal_->update(previous->id, [&](Entry& e) { e.note = connected.error(); });
      return base::fail(core::tr(texts::kEarlierSaleInDoubt) + " (" + connected.error() + ")");
    }
    return base::fail(connected.error());
  }

  Reconciler reconciler{*journal_};
  if (previous) {
    // The journal shows an earlier attempt: the terminal may have made it.
    const LastAnswer last = ask_last_sale(*guard);
    if (last.asked) {
      const auto verdict = reconciler.sale(*previous, last.sale, last.record);
      if (verdict == journal::SaleVerdict::ThisSale) {
        changed();
        return approved_outcome(*journal_->find(previous->id));
      }
      if (verdict == journal::SaleVerdict::Undecided && previous->status == Status::Asked) {
        changed();
        return base::fail(core::tr(texts::kEarlierSaleInDoubt));
      }
    } else if (previous->status == Status::Asked) {
      (void)journal_->update(previous->id, [&](Entry& e) { e.note = last.problem; });
      guard->unload();
      return base::fail(core::tr(texts::kEarlierSaleInDoubt) + " (" + last.problem + ")");
    }
  }

  const core::Settings settings = core::load_settings(data_dir_);
  Entry intent;
  intent.kind = Kind::Sale;
  intent.charge_id = request.charge_id;
  intent.org_id = settings.org_id;
  intent.mode = settings.mode;
  intent.amount = request.amount;
  intent.user_reference = request.user_reference;
  intent.method = method_name(request.method);
  intent.installments = request.installments;
  auto begun = journal_->begin(intent);
  if (!begun) return base::fail(texts::journal_failed(begun.error()));
  {
    std::lock_guard lock(live_mutex_);
    live.entry_id = begun->id;
  }
  if (!start_on_terminal(live)) {
    (void)journal_->update(begun->id, [](Entry& e) {
      e.status = Status::NoSale;
      e.answered_at = journal::now_ms();
    });
    return failed_outcome(0, core::tr(texts::kCancelledBeforeStart), false);
  }

  auto outcome = terminal::run_payment(*guard->library(), request.method, request.installments,
                                       request.amount, request.user_reference,
                                       terminal::plugpag_log_path(data_dir_));
  if (!outcome) {
    // The payment function is missing: the terminal was never asked.
    (void)journal_->update(begun->id, [](Entry& e) {
      e.status = Status::NoSale;
      e.answered_at = journal::now_ms();
    });
    guard->unload();
    return base::fail(outcome.error());
  }
  using OutcomeKind = terminal::TerminalOutcome::Kind;
  if (outcome->kind == OutcomeKind::Approved || outcome->kind == OutcomeKind::Denied) {
    (void)journal_->update(begun->id, [&](Entry& e) {
      e.status = outcome->kind == OutcomeKind::Approved ? Status::Approved : Status::NoSale;
      e.result = outcome->result.to_json();
      e.answered_at = journal::now_ms();
    });
    Json answer = outcome->to_json();
    if (outcome->kind == OutcomeKind::Approved) answer["recovered"] = false;
    return answer;
  }

  // Not approved: the terminal may still have made the sale (a cancel or a
  // time-out after the card, a lost answer). Its last sale tells.
  const LastAnswer last = ask_last_sale(*guard);
  journal::SaleVerdict verdict = journal::SaleVerdict::Undecided;
  if (last.asked) {
    verdict = reconciler.sale(*journal_->find(begun->id), last.sale, last.record);
  } else {
    (void)journal_->update(begun->id, [&](Entry& e) {
      e.note = core::tr(texts::kSaleInDoubt) + " (" + last.problem + ")";
    });
  }
  guard->unload();
  if (verdict == journal::SaleVerdict::ThisSale) return approved_outcome(*journal_->find(begun->id));
  if (verdict == journal::SaleVerdict::NoSale) return outcome->to_json();
  return failed_outcome(outcome->code, outcome->message, true);
}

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

base::Result<Json> MoneyDesk::refund_work(const std::string& charge_id,
                                          const std::string& transaction_code, Live& live) {
  auto refunded_answer = [](const Entry& entry) {
    Json answer = entry.result.is_object() ? entry.result : Json::object();
    answer["recovered"] = entry.recovered;
    return answer;
  };
  const auto previous = journal_->latest(charge_id, Kind::Refund);
  if (previous && (previous->status == Status::Approved || previous->status == Status::Recorded)) {
    Entry shown = *previous;
    shown.recovered = true;
    return refunded_answer(shown);
  }

  const auto asked = std::chrono::steady_clock::now();
  auto guard = slot_->lock();
  if (!guard) return base::fail(guard.error());
  if (cancelled(live)) return base::fail(core::tr(texts::kCancelledBeforeStart));
  auto connected = connect(*guard, asked);
  if (!connected) {
    if (previous && previous->status == Status::Asked)
      return base::fail(core::tr(texts::kRefundInDoubt) + " (" + connected.error() + ")");
    return base::fail(connected.error());
  }
  Reconciler reconciler{*journal_};
  if (previous && previous->status == Status::Asked) {
    const LastAnswer last = ask_last_sale(*guard);
    if (!last.asked) {
      guard->unload();
      return base::fail(core::tr(texts::kRefundInDoubt) + " (" + last.problem + ")");
    }
    const auto verdict = reconciler.refund(*previous, last.sale);
    changed();
    if (verdict == journal::RefundVerdict::Refunded)
      return refunded_answer(*journal_->find(previous->id));
    if (verdict == journal::RefundVerdict::Undecided) return base::fail(core::tr(texts::kRefundInDoubt));
  }

  const core::Settings settings = core::load_settings(data_dir_);
  std::string entry_id;
  auto journal_refund = [&](const terminal::TransactionResult& sale) -> base::Status {
    Entry intent;
    intent.kind = Kind::Refund;
    intent.charge_id = charge_id;
    intent.org_id = settings.org_id;
    intent.mode = settings.mode;
    intent.sale_code = sale.transaction_code;
    intent.user_reference = sale.user_reference;
    auto begun = journal_->begin(intent);
    if (!begun) return base::fail(texts::journal_failed(begun.error()));
    entry_id = begun->id;
    {
      std::lock_guard lock(live_mutex_);
      live.entry_id = entry_id;
      live.on_terminal = true;
    }
    changed();
    return {};
  };
  auto result = terminal::run_refund(*guard->library(), transaction_code, journal_refund);
  if (result) {
    (void)journal_->update(entry_id, [&](Entry& e) {
      e.status = Status::Approved;
      e.result = result->to_json();
      e.answered_at = journal::now_ms();
    });
    Entry done = *journal_->find(entry_id);
    return refunded_answer(done);
  }
  if (entry_id.empty()) {  // refused before CancelTransaction: nothing happened
    guard->unload();
    return base::fail(result.error());
  }
  // CancelTransaction was asked and failed: the refund may still have been made.
  const LastAnswer last = ask_last_sale(*guard);
  journal::RefundVerdict verdict = journal::RefundVerdict::Undecided;
  if (last.asked) {
    verdict = reconciler.refund(*journal_->find(entry_id), last.sale);
  } else {
    (void)journal_->update(entry_id, [&](Entry& e) {
      e.note = core::tr(texts::kRefundInDoubt) + " (" + last.problem + ")";
    });
  }
  guard->unload();
  if (verdict == journal::RefundVerdict::Refunded) return refunded_answer(*journal_->find(entry_id));
  if (verdict == journal::RefundVerdict::NotRefunded) return base::fail(result.error());
  return base::fail(result.error() + " " + core::tr(texts::kRefundInDoubt));
}

base::Result<Json> MoneyDesk::record(const std::string& charge_id, Kind kind) {
  const auto entry = journal_->latest(charge_id, kind);
  if (!entry || (entry->status != Status::Approved && entry->status != Status::Recorded))
    return base::fail(core::tr(texts::kNothingToRecord));
  if (entry->status == Status::Recorded) return Json(nullptr);
  return record_entry(*entry);
}

base::Result<Json> MoneyDesk::record_entry(const Entry& entry) {
  if (!session_) return base::fail("no session store");
  core::Settings settings = core::load_settings(data_dir_);
  settings.org_id = entry.org_id;
  settings.mode = entry.mode;
  const std::string code = entry.transaction_code();
  const bool sale = entry.kind == Kind::Sale;
  const Json body = sale ? Json{{"provider", "pagseguro"}, {"transactionCode", code}}
                         : Json{{"source", "terminal"}, {"transactionCode", code}};
  const auto answer =
      session::billing_request(*session_, settings, "POST",
                               charge_path(entry.charge_id, sale ? "/complete" : "/refund-external"),
                               body);
  (void)journal_->update(entry.id, [&](Entry& e) {
    if (e.status != Status::Approved) return;
    if (answer) {
      e.status = Status::Recorded;
      e.note.clear();
      return;
    }
    e.note = answer.error();
    ++e.record_attempts;
    e.next_record_at = journal::now_ms() + retry_delay_ms(e.record_attempts);
  });
  changed();
  return answer;
}

void MoneyDesk::record_due(bool force) {
  // Signed out, every record would fail alike: wait for the next sign-in.
  if (!session_ || !session_->current_access_token()) return;
  const SinglePass pass(outbox_running_);
  if (!pass) return;
  try {
    const std::int64_t now = journal::now_ms();
    for (const Entry& entry : journal_->entries()) {
      if (entry.status != Status::Approved) continue;
      if (!force && entry.next_record_at > now) continue;
      (void)record_entry(entry);
    }
  } catch (...) {
    // The entries stay approved; the next pass tries again.
  }
}

void MoneyDesk::reconcile_open() {
  {
    std::lock_guard lock(live_mutex_);
    if (live_) return;  // an operation reconciles its own charge
  }
  std::vector<Entry> doubtful;
  for (const Entry& e : journal_->entries())
    if (e.status == Status::Asked) doubtful.push_back(e);
  if (doubtful.empty()) return;
  if (core::load_settings(data_dir_).com_port.empty()) return;

  auto guard = slot_->lock();
  if (!guard) return;
  if (!terminal::ensure_connected(data_dir_, sdk_dir_, *guard)) return;
  const LastAnswer last = ask_last_sale(*guard);
  if (!last.asked) {
    guard->unload();
    return;
  }
  // Newest first: only the newest attempt can have made the last sale. The
  // verdicts are worked out on a copy and written in one go.
  std::vector<Entry> all = journal_->entries();
  std::map<std::string, Entry> decided;
  for (auto it = doubtful.rbegin(); it != doubtful.rend(); ++it) {
    auto current = std::find_if(all.begin(), all.end(), [&](const Entry& e) { return e.id == it->id; });
    if (current == all.end() || current->status != Status::Asked) continue;
    const bool moved =
        current->kind == Kind::Sale
            ? apply_sale_verdict(*current, journal::sale_verdict(*current, last.sale, all),
                                 last.record)
            : apply_refund_verdict(*current, journal::refund_verdict(*current, last.sale, all));
    if (moved) decided[current->id] = *current;
  }
  (void)journal_->update_each([&](Entry& e) {
    auto found = decided.find(e.id);
    if (found == decided.end() || e.status != Status::Asked) return false;
    e = found->second;
    return true;
  });
  changed();
}

bool MoneyDesk::busy() const {
  std::lock_guard lock(live_mutex_);
  return live_ != nullptr;
}

void MoneyDesk::connect_ahead() {
  if (busy() || slot_->connected()) return;
  if (core::load_settings(data_dir_).com_port.empty()) return;
  // One attempt at a time: a link handed over twice connects once.
  const SinglePass pass(ahead_running_);
  if (!pass) return;
  auto guard = slot_->lock();
  if (!guard) return;
  // Whoever held the slot meanwhile may have connected already.
  if (guard->library()) return;
  auto connected = terminal::ensure_connected(data_dir_, sdk_dir_, *guard);
  std::lock_guard lock(ahead_mutex_);
  if (connected) {
    ahead_failure_.reset();
  } else {
    ahead_failure_ = AheadFailure{connected.error(), std::chrono::steady_clock::now()};
  }
}

base::Result<std::string> MoneyDesk::connect(terminal::TerminalSlot::Guard& guard,
                                             std::chrono::steady_clock::time_point asked) {
  if (!guard.library()) {
    std::optional<AheadFailure> failure;
    {
      std::lock_guard lock(ahead_mutex_);
      failure.swap(ahead_failure_);
    }
    // Only an attempt that ended while this operation waited for it: a
    // later operation (a retry once the terminal is back) connects anew.
    if (failure && failure->at > asked) return base::fail(failure->text);
  }
  return terminal::ensure_connected(data_dir_, sdk_dir_, guard);
}

Json MoneyDesk::status() const {
  Json busy = nullptr;
  std::string live_entry;
  {
    std::lock_guard lock(live_mutex_);
    if (live_) {
      busy = Json{{"charge_id", live_->charge_id},
                  {"action", live_->kind == Kind::Sale ? "charge" : "refund"},
                  {"on_terminal", live_->on_terminal}};
      live_entry = live_->entry_id;
    }
  }
  const journal::Counts counts = journal_->counts(live_entry);
  Json open = Json::array();
  for (const Entry& e : journal_->entries()) {
    if (!e.open() || e.id == live_entry) continue;
    open.push_back(Json{{"charge_id", e.charge_id},
                        {"action", e.kind == Kind::Sale ? "charge" : "refund"},
                        {"status", e.status == Status::Approved ? "awaiting_recording" : "in_doubt"},
                        {"amount", e.amount},
                        {"note", e.note}});
  }
  return Json{{"busy", busy},
              {"awaiting_recording", counts.awaiting_recording},
              {"in_doubt", counts.in_doubt},
              {"open", open}};
}

}  // namespace money
