// The money desk's frame: construction, the running operation's cancel and
// state, the early connection, and the settle at start. The payment, the
// refund, the settle rules, the outbox and the operator's view live in the
// desk_*.cpp rooms beside it (see money_desk.hpp for the whole flow).
#include "money/money_desk.hpp"

#include <algorithm>

#include "core/settings.hpp"
#include "money/desk_live.hpp"
#include "money/desk_settle.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"

namespace money {

using journal::Entry;
using journal::Status;

std::int64_t retry_delay_ms(int attempts) {
  std::int64_t delay = kFirstRetryMs;
  for (int i = 1; i < attempts && delay < kLongestRetryMs; ++i) delay *= 2;
  return std::min(delay, kLongestRetryMs);
}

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

void MoneyDesk::reconcile_open() {
  if (busy()) return;  // an operation settles before it asks the terminal
  const auto entries = journal_->open_entries();
  if (!entries) return;  // the journal's problem says why; the next operation settles
  if (std::none_of(entries->begin(), entries->end(),
                   [](const Entry& e) { return e.status == Status::Asked; }))
    return;
  if (core::load_settings(data_dir_).com_port.empty()) return;

  auto guard = slot_->lock();
  if (!guard) return;
  if (!terminal::ensure_connected(data_dir_, sdk_dir_, *guard)) return;
  const settle::LastRecord last = settle::read_last(*guard);
  if (!last.read) {
    guard->unload();
    return;
  }
  (void)settle::settle(*journal_, last);  // a failure: the journal's problem says why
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

}  // namespace money
