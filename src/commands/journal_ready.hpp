#pragma once
// The journal's start, off the window's thread: opening the database, its
// whole-file check and the move-in of an old journal may take seconds (a
// large journal, a slow disk, another program holding the file for a
// moment), and the window must answer meanwhile.
//
//   start-up (UI thread) ── pool ──► prepare_journal(journal, ready)
//                                      journal.prepare(), again every
//                                      kPrepareRetryMs while another program
//                                      holds the database, at most
//                                      kPreparePatienceMs
//                                    ─► ready.open()
//   every command that reads or writes the journal (after_journal_ready)
//     pool thread: waits for ready, then runs
//   money_status meanwhile: at once, nothing running (a payment waits before
//     it starts) and "getting_ready": true; the idle panel says so until the
//     shell's "money-status" event brings the journal's own status
//
// So a payment that arrives while the journal starts waits for it instead of
// failing, and a database another program holds for a moment (a backup or
// sync tool) is never shown as a trouble. A hold that outlasts the patience,
// and every other trouble (a damaged database, an unreadable old journal, a
// file that is not one, a full disk), is shown as before, at once.
//
// Threads: JournalReady may be used from any thread; wait() blocks, so only
// on the pool. prepare_journal runs on the pool.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/command_context.hpp"
#include "core/command_table.hpp"

namespace journal { class SaleJournal; }

namespace commands {

inline constexpr std::chrono::milliseconds kPrepareRetryMs{500};
inline constexpr std::chrono::milliseconds kPreparePatienceMs{30'000};

class JournalReady {
 public:
  void open();
  bool is_open() const;
  void wait() const;  // until open()

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// Prepares the journal as above, then opens `ready` (also when the
// preparation failed: the commands then answer with the journal's problem).
void prepare_journal(journal::SaleJournal& journal, JournalReady& ready,
                     std::chrono::milliseconds patience = kPreparePatienceMs);

// Whether the journal's start has ended (true when there is none to wait for).
bool journal_started(const CommandContext& context);

// `status` (the money status' shape) marked "getting_ready": true.
base::Json getting_ready(base::Json status);

// Returns once the journal of `context.state` is ready (at once when the
// state has no JournalReady). On the pool only.
void wait_for_journal(const CommandContext& context);

// `handler`, run after wait_for_journal(). For commands that run on the pool.
core::CommandHandler after_journal_ready(CommandContext& context, core::CommandHandler handler);

}  // namespace commands
