#pragma once
// The sale journal's SQLite database: the connection, the schema and its
// migrations, and the typed statements the journal runs. Only this file and
// journal_db.cpp know SQLite; SaleJournal (sale_journal.hpp) decides what a
// failure means for the money.
//
// Schema, version 2 (PRAGMA user_version):
//   entries  one row per entry; `seq` (AUTOINCREMENT: never reused, so the
//            order of begin and the ids stay unique whatever the clock
//            does), every member of Entry as a column, `result` as JSON text
//            and `predecessor` NULL when not kept
//     entries_charge  (charge_id, kind, seq)   latest()
//     entries_started (started_at)             since(), pruning
//     entries_open    (seq) WHERE open         counts(), open_entries()
//     entries_code, entries_sale_code          with_code() (`transaction_code`
//                                              is Entry::transaction_code())
//     entries_predecessor (predecessor, seq)   kept_before() (the settle)
//     the primary key (seq)                    later_kept_other() (the settle)
//   version 2 added label, terminal_reference, terminal_connection and
//   entries_predecessor (version 1 is migrated in place, in one transaction)
//   meta     key/value: "imported" once an old JSON journal was moved in
// Migration: open() reads user_version before anything is written (the
// switch to WAL writes the header); a newer one is refused (SchemaTooNew)
// and the file is not written; one below 0 (no program writes it) is damage
// (Corrupt). The file's schema (sqlite_schema: tables, indexes, triggers,
// views) must then be exactly the one this program makes for that version,
// made again in memory by the same statements: a trigger, a view or any
// object unknown is refused as damage (Corrupt, so it is kept aside), with
// trusted_schema off. Then 0 makes version 1, and a known older version
// runs each step to kSchemaVersion in one transaction.
//
// open() reads the whole file once (PRAGMA quick_check, about 10 ms for
// 10,000 entries): a damaged page is found at start, before any write could
// build on it, rather than when a later query happens to reach it.
//
// Settings: journal_mode=WAL, synchronous=FULL (a commit is on the disk
// before it returns, the WAL is synced at each commit), busy_timeout short
// (kBusyWaitMs: a lock held by another program fails the call instead of
// holding the sale), foreign keys unused, the file opened without following
// links (SQLite refuses a link in any folder of the path too: the caller
// hands it a path whose folders are resolved). Every value goes in through
// bound parameters.
//
// Checkpoints: the automatic one is off (wal_autocheckpoint=0), so its
// fsync never lands in the writes just before the terminal is asked; the
// desk checkpoints when an operation has ended (checkpoint(), TRUNCATE:
// the log left empty), and journal_size_limit bounds what a checkpoint
// leaves behind.
//
// Threads: one connection, used by one thread at a time (SaleJournal's
// mutex).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/entry.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace journal {

inline constexpr int kSchemaVersion = 2;
inline constexpr int kBusyWaitMs = 1000;
// The write-ahead log kept after a checkpoint: larger logs are cut to this.
inline constexpr int kWalSizeLimit = 1 << 20;

// An entry with its place in the journal.
struct Row {
  std::int64_t seq = 0;
  Entry entry;
};

// What a failed call means for the journal.
enum class DbFault {
  Busy,          // locked by another connection or program
  Full,          // no room on the disk (or the size limit)
  ReadOnly,      // the file or its folder cannot be written
  Corrupt,       // not a database, or damaged
  SchemaTooNew,  // written by a newer program
  Other,         // any other failure (its text says which)
};

struct DbError {
  DbFault fault;
  std::string text;  // SQLite's (or the system's) message
};

template <class T>
using DbResult = std::expected<T, DbError>;
using DbStatus = DbResult<void>;

class JournalDb {
 public:
  // Opens (making when absent) the database file, checks it (quick_check)
  // and brings its schema to kSchemaVersion.
  static DbResult<std::unique_ptr<JournalDb>> open(const std::filesystem::path& file);
  ~JournalDb();
  JournalDb(const JournalDb&) = delete;
  JournalDb& operator=(const JournalDb&) = delete;

  // Copies the write-ahead log into the database and empties it. Loses
  // nothing when it fails (another reader holds the log): the log stays.
  DbStatus checkpoint();

  // A write transaction: BEGIN IMMEDIATE ... COMMIT; rollback on any failure.
  DbStatus begin_write();
  DbStatus commit();
  void rollback();

  // Inside a write transaction.
  DbResult<std::int64_t> next_seq();
  DbResult<bool> id_taken(const std::string& id);
  DbStatus insert(const Row& row);  // a new entry (seq and id unused)
  DbStatus upsert(const Row& row);  // by id: a new entry or every member of one
  // Deletes the closed entries begun more than `kept_ms` before both `now_ms`
  // and the newest entry before seq `newest_seq` (the one just begun).
  DbStatus prune_closed(std::int64_t now_ms, std::int64_t kept_ms, std::int64_t newest_seq);
  DbResult<bool> imported();
  DbStatus mark_imported();

  // Reads; rows in seq order (newest first for since).
  DbResult<std::optional<Row>> find(const std::string& id);
  DbResult<std::vector<Row>> all();
  DbResult<std::vector<Row>> open_rows();
  DbResult<std::optional<Row>> latest(const std::string& charge_id, Kind kind);
  DbResult<std::vector<Row>> since(std::int64_t from_ms);
  DbResult<std::vector<Row>> started_between(std::int64_t from_ms, std::int64_t to_ms);
  DbResult<std::vector<Row>> with_code(const std::string& code);
  // The settle's look-ups (journal/reconcile.hpp History), by `id`'s seq.
  DbResult<bool> kept_before(const std::string& id, const std::string& code);
  DbResult<bool> later_kept_other(const std::string& id, const std::string& code);

  // The statements the journal runs on `entries`, by name: each must reach
  // its rows by index (a test holds them to it), but `all`, the whole
  // history for tests and tools, which reads every row by design.
  struct Query {
    std::string name;
    std::string sql;
    bool reads_all = false;
  };
  static std::vector<Query> queries();

  // The SQLite library the program runs with ("3.40.1").
  static std::string library_version();

 private:
  explicit JournalDb(sqlite3* db) : db_(db) {}
  DbError error(int code) const;
  DbStatus exec(const char* sql);
  // The statement for `sql`, prepared at its first use and kept; null when
  // it could not be prepared (the connection's error says why).
  sqlite3_stmt* prepared(const std::string& sql);
  DbStatus migrate();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace journal
