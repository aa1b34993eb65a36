#pragma once
// The sale journal: what the shell knows of every sale and refund it asked
// the card terminal for, kept in a SQLite database (sales-journal.db) in the
// data folder so that nothing moving money is forgotten by a crash, a kill,
// a power cut or a quit.
//
//   terminal_pay / terminal_refund (pool thread)
//     begin(entry)            committed BEFORE the SDK is asked   status asked
//     SDK answer ─► update    approved (sale made, refund made)   status approved
//                             or no sale (declined, failed and the
//                             terminal's last sale says so)       status no_sale
//     billing record ─► update                                    status recorded
//
// "asked" left behind (kill, lost answer, terminal unreachable) is an entry
// in doubt: the next attempt, the next start or the operator resolves it
// from the terminal's last-sale record (journal/reconcile.hpp). "approved"
// entries wait for recording (the outbox retries them). Closed entries
// (recorded, no_sale) are kept for kClosedKeptForMs after they were begun,
// by the PC clock and by the newest entry before (a clock set ahead, even for
// a moment, erases nothing):
// they tell which transaction codes already belong to a charge, and they are
// the shop's history.
//
// Entry is in journal/entry.hpp. Storage (journal/journal_db.hpp): one row per entry, the queried members as
// indexed columns, the SDK's record as JSON text. Write-ahead log with
// synchronous=FULL: a change is on the disk when its call returns, and a
// kill or power cut leaves every committed change and none of a half-made
// one. begin, update and update_each are one transaction each. The database
// file and its -wal and -shm files are owner only; no token or secret is
// ever written. The schema carries its version (PRAGMA user_version):
//   0   a new, empty file: the tables are made (version 1, then its step)
//   1   an earlier program's: moved to 2 in place, in one transaction
//   2   entries + indexes, label, terminal_reference, terminal_connection
//   >2  written by a newer program: refused (problem), never written to
//   <0  written by no program: damaged
// A later version adds its step from the one before in JournalDb::migrate,
// all steps in one transaction, and raises kSchemaVersion.
//
// Moving in: at the first start with a sales-journal.json of an earlier
// version present, its entries (open ones stay open) are imported in one
// transaction and the file is then renamed sales-journal.json.imported-<ms>
// beside it (never deleted). An import that fails leaves the file as it was.
//
// When the journal cannot be used, problem() says why (its kind, and
// acknowledge() only where something was really set aside) and begin()
// fails, so nothing is charged; the program goes on:
//   old journal unreadable   old_journal: the file is left as it was; its
//                            open entries that could be read and how many
//                            could not are in the problem; acknowledge_problem()
//                            renames it .unreadable-<ms> and goes on without it
//   old journal not moved in passing: a database fault during the move-in (an
//                            I/O error, no memory, locked) sets nothing aside;
//                            the move-in is tried again at the next call
//   database corrupt         corrupt: the file (and its -wal) is renamed
//                            sales-journal.db.corrupt-<ms>, never written
//                            over; acknowledge_problem() goes on with a new
//                            one. When the rename fails, nothing is offered
//                            to acknowledge: the file stays untouched, the
//                            money stops, and each call tries the rename again
//   newer schema             schema: never written; tried again at each call
//   locked, busy, full, read-only, not a regular file, too large
//                            passing: tried again at each call; a read that
//                            works ends a problem a read met (when no change
//                            waits to be written), a write that works ends any
// The operator's texts name no file; the paths go to stderr for support.
// An update that cannot be written stays in memory (find and the lists show
// it) and the next write that succeeds carries it.
//
// Threads: every method may be called from any thread; one mutex guards the
// connection and is held across each transaction, so writes never interleave.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "journal/entry.hpp"
#include "journal/history.hpp"

namespace journal {

struct Counts {
  int awaiting_recording = 0;  // approved, not yet recorded
  int in_doubt = 0;            // asked, with no operation running for it
};
// The counts of a list of open entries (`live` as for SaleJournal::counts).
Counts count_open(const std::vector<Entry>& open, const std::string& live = {});

// The journal of earlier versions (JSON), imported at the first start.
inline constexpr const char* kFileName = "sales-journal.json";
inline constexpr const char* kDatabaseName = "sales-journal.db";
// How long a closed entry is kept after it was begun.
inline constexpr std::int64_t kClosedKeptForMs = 90LL * 24 * 3600 * 1000;  // 90 days
// The longest note kept (bytes, cut on a character boundary): a note holds
// texts from the terminal and the billing service, which must not bloat the
// store.
inline constexpr std::size_t kNoteLimit = 1024;

class JournalDb;
struct Row;
struct DbError;

class SaleJournal final : public History {
 public:
  using Clock = std::function<std::int64_t()>;  // unix ms

  // Opens the journal of `data_dir` (the database is made at the first
  // write), importing an old sales-journal.json first. Never fails: what
  // went wrong is in problem(). `clock` gives the entries' times (now_ms
  // when empty; tests give their own).
  static std::shared_ptr<SaleJournal> open(const std::filesystem::path& data_dir);
  static std::shared_ptr<SaleJournal> open(const std::filesystem::path& data_dir, Clock clock);
  ~SaleJournal() override;

  // Opens and checks the database and moves the old journal in, as the first
  // read would; may take seconds, so never on the window's thread. Fails
  // with problem()'s text when the journal cannot be used now. Idempotent.
  // (Stand-in on branch `ready` until the journal's own prepare() lands.)
  base::Status prepare();
  // Whether prepare() has succeeded; never blocks.
  bool prepared() const { return prepared_.load(); }

  // Commits `entry` (id, started_at and status set here) before anything is
  // asked of the terminal; fails, changing nothing, when it cannot be
  // committed or while problem() is set. Ids are unique within the journal
  // even when the clock steps back.
  base::Result<Entry> begin(Entry entry);

  // Empties the write-ahead log into the database (journal_db.hpp,
  // Checkpoints): for the desk when an operation has ended, never before the
  // terminal is asked. Nothing to do before the database is open; a failure
  // loses nothing (the log stays for the next one).
  base::Status checkpoint_idle();

  // Changes one entry and commits it. When the entry was read but the
  // commit fails, the change stays in memory (find and the lists show it,
  // the next write that succeeds carries it) and the error is returned; when
  // the entry cannot be read, nothing changes and the error says why. The
  // caller must look at the answer.
  [[nodiscard]] base::Status update(const std::string& id,
                                    const std::function<void(Entry&)>& change);

  // Offers every open entry (asked or approved) to `change` and commits
  // those it changed (it answers true for them) in one transaction.
  [[nodiscard]] base::Status update_each(const std::function<bool(Entry&)>& change);

  // Reads: every one answers what the journal holds or the error that kept
  // it from reading (never an empty answer for a failed read).
  base::Result<std::optional<Entry>> find(const std::string& id) const;  // by index
  // Oldest first, the whole kept history (tests and tools; never the money path).
  base::Result<std::vector<Entry>> entries() const;
  // Asked or approved, oldest first, by index.
  base::Result<std::vector<Entry>> open_entries() const;
  // The newest entry of `kind` for a charge.
  base::Result<std::optional<Entry>> latest(const std::string& charge_id, Kind kind) const;
  // The entries whose transaction code is `code` and the refunds of the sale
  // of that code, oldest first (by index): what tells whom a code belongs to.
  base::Result<std::vector<Entry>> with_code(const std::string& code) const override;
  // The entry other than `except_id` that owns `code` as its sale (see
  // journal/reconcile.hpp), a copy; by index.
  base::Result<std::optional<Entry>> owner_of(const std::string& code,
                                              const std::string& except_id = {}) const override;
  // The settle's other look-ups (journal/history.hpp), by index.
  base::Result<bool> kept_before(const std::string& attempt_id,
                                 const std::string& code) const override;
  base::Result<bool> later_kept_other(const std::string& attempt_id,
                                      const std::string& code) const override;

  // `live` is the entry an operation is working on right now (not in doubt).
  base::Result<Counts> counts(const std::string& live = {}) const;

  // Every entry started at or after `from_ms` and every open one, newest
  // first (by index).
  base::Result<std::vector<Entry>> since(std::int64_t from_ms) const;
  // Every entry started in [from_ms, to_ms), newest first (by index): a
  // day's list.
  base::Result<std::vector<Entry>> started_between(std::int64_t from_ms, std::int64_t to_ms) const;

  // Why the money must stop. Empty when all is well.
  enum class ProblemKind {
    Passing,     // locked, busy, full, read-only, not a file: ends when the database works
    OldJournal,  // the earlier JSON journal could not be read
    Corrupt,     // the database is damaged
    Schema,      // the database was written by a newer program
  };
  struct Problem {
    ProblemKind kind = ProblemKind::Passing;
    std::string text;  // the operator's sentence (no file path)
    // OldJournal: the unreadable old journal, left unmoved where it was.
    std::filesystem::path old_journal;
    // Corrupt: the damaged database's new name beside the new one; empty
    // while it could not be moved aside (it is then left untouched).
    std::filesystem::path set_aside_database;
    // OldJournal: the open entries read from the old journal, oldest first,
    // and how many of its entries could not be read.
    std::vector<Entry> set_aside_open;
    int set_aside_unread = 0;
    // Passing: another program holds the database (it lets go by itself).
    bool held_elsewhere = false;
    // Whether the operator's acknowledgement is offered: only where
    // something was really set aside.
    bool acknowledge() const {
      return kind == ProblemKind::OldJournal ||
             (kind == ProblemKind::Corrupt && !set_aside_database.empty());
    }
  };
  std::optional<Problem> problem() const;
  // The operator has read the problem. An unreadable old journal or a
  // corrupt database set aside: the money goes on with a new database (what
  // could not be read stays aside). Anything else: nothing changes (a
  // passing problem ends when the database works again).
  void acknowledge_problem();

  // The database file.
  const std::filesystem::path& path() const { return path_; }

 private:
  enum class Trouble {
    None,
    Unreadable,  // the old journal or a corrupt database set aside: until acknowledged
    Unusable,    // the database cannot be used now: until a call works
    Unmoved,     // a corrupt database that could not be set aside: each call tries again
  };
  using Rows = std::expected<std::vector<Row>, DbError>;

  SaleJournal(std::filesystem::path data_dir, Clock clock);
  // Opens the database (made when `to_write`) and moves the old journal in
  // when there is one. Nothing: no database yet and nothing to move in (a
  // read finds nothing); Failed: problem_ says why it cannot be used now.
  enum class Access { Ready, Nothing, Failed };
  Access access_locked(bool to_write) const;
  bool ready_locked(bool to_write) const { return access_locked(to_write) == Access::Ready; }
  bool import_locked() const;
  // Records a failed database call in problem_ (a corrupt database is set
  // aside first) and gives its text.
  // `writing`: the call was a write (its problem ends only with a write).
  std::string failed_locked(const DbError& error, bool writing) const;
  void passing_locked(std::string text, bool writing, bool held = false) const;
  // Moves the corrupt database (and its -wal, -shm) aside; false when the
  // database file itself could not be moved (it is then left as it is).
  bool set_aside_corrupt_locked() const;
  void note_success_locked(bool wrote) const;
  std::string stopped_text_locked() const;
  // What `read` finds with the changes not yet on disk laid over it
  // (`matches` says which of those belong), oldest first.
  base::Result<std::vector<Row>> query_locked(const std::function<Rows(JournalDb&)>& read,
                                              const std::function<bool(const Entry&)>& matches) const;
  // A yes-or-no look-up; false when nothing was written yet.
  base::Result<bool> ask_locked(const std::function<std::expected<bool, DbError>(JournalDb&)>& ask) const;
  void keep_pending_locked(Row row);
  std::expected<void, DbError> flush_pending_locked();  // inside a write transaction
  base::Status write_pending_locked();

  std::filesystem::path data_dir_;
  std::filesystem::path path_;
  Clock clock_;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<JournalDb> db_;  // open while usable
  std::vector<Row> pending_;               // changes not yet committed
  mutable Trouble trouble_ = Trouble::None;
  mutable std::optional<Problem> problem_;
  mutable bool unreadable_old_ = false;  // the Unreadable trouble is the old journal's
  mutable bool problem_from_write_ = false;  // the Unusable trouble was met by a write
  mutable std::filesystem::path corrupt_aside_;  // the name the corrupt database goes to
  bool acknowledged_ = false;            // the money goes on without the old journal
  std::atomic<bool> prepared_{false};
};

// The SQLite library the journal runs with ("3.40.1").
std::string sqlite_version();

// The entries of an old journal file's text. Refuses anything but the shape
// earlier versions wrote.
std::optional<std::vector<Entry>> parse(const std::string& text);

}  // namespace journal
