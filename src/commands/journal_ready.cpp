/*
 * Runs the journal's preparation on a pool thread and then opens a one-shot gate that journal
 * commands wait on. JournalReady is a flag guarded by a mutex, with a condition variable: open()
 * sets the flag and wakes every waiter, wait() blocks until it is set, and is_open() reads it
 * without blocking. prepare_journal must reach open() even when preparation fails or throws,
 * otherwise waiters would block for good. after_journal_ready wraps a handler so that it waits for
 * the gate first.
 */
#include "commands/journal_ready.hpp"

#include <thread>

#include "journal/sale_journal.hpp"

namespace commands {
namespace {

// Another program holds the database (a backup or sync tool, a database
// browser): a passing trouble that ends by itself.
bool held_elsewhere(const journal::SaleJournal& journal) {
  const auto problem = journal.problem();
  return problem && problem->kind == journal::SaleJournal::ProblemKind::Passing &&
         problem->held_elsewhere;
}

}  // namespace

void JournalReady::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // Waiters are notified after the lock is released, and they see open_ set because they recheck
  // it under the lock.
  opened_.notify_all();
}

bool JournalReady::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void JournalReady::wait() const {
  std::unique_lock lock(mutex_);
  opened_.wait(lock, [this] { return open_; });
}

void prepare_journal(journal::SaleJournal& journal, JournalReady& ready,
                     std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  try {
    // The loop ends at the first successful prepare, at any trouble other than a passing hold, or
    // at the deadline. With 30000 ms of patience and 500 ms sleeps, that gives at most about 60
    // attempts.
    while (!journal.prepare() && held_elsewhere(journal) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(kPrepareRetryMs);
    }
  } catch (...) {
    // The commands meet the trouble themselves.
  }
  // This runs after a failure or an exception too, so that waiting commands go on to report the
  // journal's own problem.
  ready.open();
}

bool journal_started(const CommandContext& context) {
  const auto state = context.state;
  // No state, or no gate, counts as started.
  return !state || !state->journal_ready || state->journal_ready->is_open();
}

base::Json getting_ready(base::Json status) {
  status["getting_ready"] = true;
  return status;
}

void wait_for_journal(const CommandContext& context) {
  const auto state = context.state;
  if (state && state->journal_ready) state->journal_ready->wait();
}

core::CommandHandler after_journal_ready(CommandContext& context, core::CommandHandler handler) {
  // The context is captured by reference, so it must outlive the returned handler.
  return [&context, handler = std::move(handler)](const base::Json& args) {
    wait_for_journal(context);
    return handler(args);
  };
}

}  // namespace commands
