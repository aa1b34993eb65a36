#pragma once
// The money desk's running operation and its passes. One operation: its charge, the journal entry it works
// on, whether the operator cancelled it and whether it reached the terminal.
// LiveOperation registers one for its whole run; a second one for the same
// charge and kind waits for the first's answer instead of running, one for
// another charge is refused. When it ends (the terminal slot released, the
// journal written) it checkpoints the journal's log.
//
// SinglePass keeps a background pass (the outbox, the early connection) to
// one at a time.
//
// Threads: the fields marked so are guarded by the desk's live mutex, which
// is taken here only for short moments; the answer is a shared future that
// any thread may wait on.
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "journal/sale_journal.hpp"
#include "money/money_desk.hpp"

namespace money {

// Why the money stops, as the page shows it (status(), today()); null when
// it does not.
base::Json journal_problem_json(const journal::SaleJournal& journal);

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

struct MoneyDesk::Live {
  std::string charge_id;
  journal::Kind kind = journal::Kind::Sale;
  std::string entry_id;       // guarded by live_mutex_
  bool cancelled = false;     // guarded by live_mutex_
  bool on_terminal = false;   // guarded by live_mutex_
  std::shared_future<base::Result<base::Json>> answer;
};

class MoneyDesk::LiveOperation {
 public:
  LiveOperation(MoneyDesk& desk, const std::string& charge_id, journal::Kind kind) : desk_(desk) {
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
    // The terminal has answered and the journal is written: the log's
    // checkpoint costs nothing here. One that fails loses nothing; the next
    // operation's end tries again.
    (void)desk_.journal_->checkpoint_idle();
    {
      std::lock_guard lock(desk_.live_mutex_);
      desk_.live_.reset();
    }
    // The SDK's cancel flag was cleared as the operation released the
    // terminal slot (terminal_slot.hpp), before anyone else could take it.
    desk_.changed();
  }
  LiveOperation(const LiveOperation&) = delete;
  LiveOperation& operator=(const LiveOperation&) = delete;

  bool owner() const { return live_ != nullptr; }
  const std::optional<std::shared_future<base::Result<base::Json>>>& joined() const {
    return joined_;
  }
  const std::string& busy_with() const { return busy_with_; }
  Live& live() { return *live_; }
  base::Result<base::Json> answer(base::Result<base::Json> result) {
    promise_.set_value(result);
    answered_ = true;
    return result;
  }

 private:
  MoneyDesk& desk_;
  std::shared_ptr<Live> live_;
  std::promise<base::Result<base::Json>> promise_;
  bool answered_ = false;
  std::optional<std::shared_future<base::Result<base::Json>>> joined_;
  std::string busy_with_;
};

}  // namespace money
