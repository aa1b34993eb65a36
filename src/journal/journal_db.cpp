/*
 * Keeps journal entries in an SQLite file. open checks that the file is a database with a known
 * user_version and exactly the schema objects this program makes; it then switches to WAL with
 * full sync and manual checkpoints, and migrates to kSchemaVersion in one write transaction. Each
 * SQL text is prepared once and cached per connection in statements_. A Statement wraps one use:
 * it binds in order, keeps the first error and resets on destruction so the cached statement can
 * run again. row_from and bind_row must both follow kColumns order. begin_write, commit and
 * rollback are public, and migrate uses them too.
 */
#include "journal/journal_db.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>

#include "base/bounded_json.hpp"

namespace journal {
namespace {

// The columns of `entries`, in the order every statement reads and binds them.
constexpr const char* kColumns =
    "seq, id, kind, status, charge_id, org_id, mode, amount, user_reference, method, "
    "installments, sale_code, started_at, answered_at, recovered, result, note, predecessor, "
    "resolved_by, resolved_at, record_attempts, next_record_at, transaction_code, label, "
    "terminal_reference, terminal_connection";
// There are 26 placeholders, one per name in kColumns; a new column needs one more here.
constexpr const char* kPlaceholders = "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?";

// Version 1 as created. expected_schema replays these statements in memory to compare against a
// file, so any change here makes existing version-1 files fail open's schema check.
constexpr const char* kSchemaV1[] = {
    "CREATE TABLE entries ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT NOT NULL UNIQUE,"
    " kind TEXT NOT NULL CHECK (kind IN ('sale', 'refund')),"
    " status TEXT NOT NULL CHECK (status IN ('asked', 'approved', 'recorded', 'no_sale')),"
    " charge_id TEXT NOT NULL,"
    " org_id TEXT NOT NULL,"
    " mode TEXT NOT NULL,"
    " amount INTEGER NOT NULL,"
    " user_reference TEXT NOT NULL,"
    " method TEXT NOT NULL,"
    " installments INTEGER NOT NULL,"
    " sale_code TEXT NOT NULL,"
    " started_at INTEGER NOT NULL,"
    " answered_at INTEGER NOT NULL,"
    " recovered INTEGER NOT NULL,"
    " result TEXT NOT NULL,"
    " note TEXT NOT NULL,"
    " predecessor TEXT,"
    " resolved_by TEXT NOT NULL,"
    " resolved_at INTEGER NOT NULL,"
    " record_attempts INTEGER NOT NULL,"
    " next_record_at INTEGER NOT NULL,"
    " transaction_code TEXT NOT NULL)",  // Entry::transaction_code(), for owner look-ups
    "CREATE INDEX entries_charge ON entries (charge_id, kind, seq)",
    "CREATE INDEX entries_started ON entries (started_at)",
    "CREATE INDEX entries_open ON entries (seq) WHERE status IN ('asked', 'approved')",
    "CREATE INDEX entries_code ON entries (transaction_code) WHERE transaction_code != ''",
    "CREATE INDEX entries_sale_code ON entries (sale_code) WHERE sale_code != ''",
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
};

// From version 1 to 2: the texts the day's list and the settle need, and the
// rows that kept a given predecessor by index. A new database is made as
// version 1 and takes this step too, so both have the same schema.
constexpr const char* kStepTo2[] = {
    "ALTER TABLE entries ADD COLUMN label TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN terminal_reference TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN terminal_connection TEXT NOT NULL DEFAULT ''",
    "CREATE INDEX entries_predecessor ON entries (predecessor, seq) WHERE predecessor IS NOT NULL",
};

// Extended result codes are on (see open), so the low byte gives the primary code:
// SQLITE_BUSY_SNAPSHOT maps to Busy, for example.
DbFault fault_of(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbFault::Busy;
    case SQLITE_FULL:
      return DbFault::Full;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return DbFault::ReadOnly;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DbFault::Corrupt;
    default:
      return DbFault::Other;
  }
}

// One use of a prepared statement: the connection keeps the statement
// (JournalDb::prepared), this resets it and clears its values when it goes.
class Statement {
 public:
  // A null statement means prepare failed. Keeping the connection's error, or SQLITE_ERROR if none
  // was set, makes step return it without touching SQLite.
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {
    if (!stmt_) code_ = sqlite3_errcode(db_) != SQLITE_OK ? sqlite3_errcode(db_) : SQLITE_ERROR;
  }
  // Resetting ends the statement's read and makes it ready for the next use, and clearing the
  // bindings stops one use's values from leaking into the next.
  ~Statement() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1 in the order of the bind calls, so calls must follow the
  // placeholders. SQLITE_TRANSIENT copies the bytes, which lets temporaries such as kind_name(...)
  // be bound.
  Statement& bind(const std::string& text) {
    if (stmt_)
      keep(sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(std::int64_t number) {
    if (stmt_) keep(sqlite3_bind_int64(stmt_, ++index_, number));
    return *this;
  }
  // nullopt binds SQL NULL, which keeps "no predecessor" apart from an empty one.
  Statement& bind(const std::optional<std::string>& text) {
    if (text) return bind(*text);
    if (stmt_) keep(sqlite3_bind_null(stmt_, ++index_));
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or the error (also one from prepare or bind).
  int step() {
    // A bind or prepare error is reported here, at the first step, so callers only need to check
    // one result.
    if (code_ != SQLITE_OK) return code_;
    const int stepped = sqlite3_step(stmt_);
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) code_ = stepped;
    return stepped;
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // Uses the byte count, so embedded NUL bytes survive; a NULL column reads as "".
  std::string text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                 : std::string();
  }

 private:
  // Only the first failing code is kept, so later binds cannot overwrite it.
  void keep(int code) {
    if (code_ == SQLITE_OK) code_ = code;
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int code_ = SQLITE_OK;
  int index_ = 0;
};

// The row the statement stands on (its columns in kColumns order); nullopt
// for values no version of this program writes.
std::optional<Row> row_from(const Statement& s) {
  // An unknown kind or status makes the row unreadable; collect then skips it rather than failing
  // the whole query.
  Row row;
  Entry& e = row.entry;
  row.seq = s.number(0);
  e.id = s.text(1);
  const auto kind = kind_from(s.text(2));
  const auto status = status_from(s.text(3));
  if (!kind || !status) return std::nullopt;
  e.kind = *kind;
  e.status = *status;
  e.charge_id = s.text(4);
  e.org_id = s.text(5);
  e.mode = s.text(6);
  e.amount = s.number(7);
  e.user_reference = s.text(8);
  e.method = s.text(9);
  e.installments = static_cast<std::uint32_t>(s.number(10));
  e.sale_code = s.text(11);
  e.started_at = s.number(12);
  e.answered_at = s.number(13);
  e.recovered = s.number(14) != 0;
  // Unparseable or non-object JSON in the result column reads as an empty object.
  auto result = base::parse_bounded(s.text(15));
  e.result = result && result->is_object() ? std::move(*result) : base::Json::object();
  e.note = s.text(16);
  // SQL NULL stays nullopt; an empty string is kept as "".
  if (!s.null(17)) e.predecessor = s.text(17);
  e.resolved_by = s.text(18);
  e.resolved_at = s.number(19);
  e.record_attempts = static_cast<int>(s.number(20));
  e.next_record_at = s.number(21);
  // 22: transaction_code, derived from the result
  e.label = s.text(23);
  e.terminal_reference = s.text(24);
  e.terminal_connection = s.text(25);
  return row;
}

// Binds in kColumns order, seq first. transaction_code is stored here, derived from the entry, so
// owner look-ups can use the entries_code index.
void bind_row(Statement& s, const Row& row) {
  const Entry& e = row.entry;
  s.bind(row.seq).bind(e.id).bind(kind_name(e.kind)).bind(status_name(e.status));
  s.bind(e.charge_id).bind(e.org_id).bind(e.mode).bind(e.amount).bind(e.user_reference);
  s.bind(e.method).bind(std::int64_t{e.installments}).bind(e.sale_code).bind(e.started_at);
  s.bind(e.answered_at).bind(std::int64_t{e.recovered ? 1 : 0});
  // The replace handler substitutes invalid UTF-8 in strings instead of letting dump throw.
  s.bind(e.result.dump(-1, ' ', false, base::Json::error_handler_t::replace));
  s.bind(e.note).bind(e.predecessor).bind(e.resolved_by).bind(e.resolved_at);
  s.bind(std::int64_t{e.record_attempts}).bind(e.next_record_at).bind(e.transaction_code());
  s.bind(e.label).bind(e.terminal_reference).bind(e.terminal_connection);
}

// A write the system refused for want of room (or past the process's file
// size limit) is a full disk, whatever SQLite calls it.
DbError failure(sqlite3* db, int code) {
  // For example, SQLITE_IOERR_WRITE with errno ENOSPC becomes Full rather than Other.
  DbFault fault = fault_of(code);
  const int system = sqlite3_system_errno(db);
  if ((code & 0xff) == SQLITE_IOERR && (system == ENOSPC || system == EFBIG)) fault = DbFault::Full;
  return {fault, sqlite3_errmsg(db)};
}

std::string select_from_entries(const char* rest) {
  return std::string("SELECT ") + kColumns + " FROM entries " + rest;
}

// The statements the journal runs on `entries`, by name (queries() lists
// them for the test that holds each to its index).
namespace sql {
// Each text is a function-local static, so it is built once and stays the same string, which is
// also its cache key in statements_.
const std::string& find() {
  static const std::string text = select_from_entries("WHERE id = ?");
  return text;
}
const std::string& all() {
  static const std::string text = select_from_entries("ORDER BY seq");
  return text;
}
const std::string& open_rows() {
  static const std::string text =
      select_from_entries("WHERE status IN ('asked', 'approved') ORDER BY seq");
  return text;
}
// The newest entry for the charge and kind, by journal order rather than by clock.
const std::string& latest() {
  static const std::string text =
      select_from_entries("WHERE charge_id = ? AND kind = ? ORDER BY seq DESC LIMIT 1");
  return text;
}
// Two indexed halves, the started ones and the open ones, joined by seq (a
// UNION of whole rows ordered by seq would read the first half in seq order,
// the whole table, instead of by its index).
const std::string& since() {
  // ?1 is reused in the first half, so a single bind serves the query. Open entries come back
  // whatever their start time.
  static const std::string text = select_from_entries(
      "WHERE seq IN (SELECT seq FROM entries WHERE started_at >= ?1 UNION"
      " SELECT seq FROM entries WHERE status IN ('asked', 'approved')) ORDER BY seq DESC");
  return text;
}
// The range is half-open: started_at from ?1 up to but not including ?2.
const std::string& started_between() {
  static const std::string text =
      select_from_entries("WHERE started_at >= ?1 AND started_at < ?2 ORDER BY seq DESC");
  return text;
}
// Two indexed halves: the entries of the code, the refunds of its sale
// (`!= ''` in the query lets the partial indexes serve).
const std::string& with_code() {
  // UNION drops a row that matches both halves, so each entry appears once.
  static const std::string text =
      select_from_entries(
          "WHERE transaction_code = ?1 AND transaction_code != '' UNION SELECT ") +
      kColumns + " FROM entries WHERE sale_code = ?1 AND sale_code != '' ORDER BY seq";
  return text;
}
// With an unknown id the subquery yields NULL, the comparison is never true, and the answer is
// false.
constexpr const char* kKeptBefore =
    "SELECT 1 FROM entries WHERE predecessor = ?2 AND seq <"
    " (SELECT seq FROM entries WHERE id = ?1) LIMIT 1";
// Entries whose predecessor is NULL are never counted as keeping another one.
constexpr const char* kLaterKeptOther =
    "SELECT 1 FROM entries WHERE seq > (SELECT seq FROM entries WHERE id"
    " = ?1) AND predecessor IS NOT NULL AND predecessor != ?2 LIMIT 1";
// Only closed entries are deleted. For example, with now 1000, kept 100 and the newest start
// before ?3 at 500 (a clock that has since gone back), the cutoff is min(1000, 500) - 100 = 400.
// With no entry before ?3, the cutoff is 1000 - 100.
constexpr const char* kPruneClosed =
    "DELETE FROM entries WHERE status IN ('recorded', 'no_sale') AND"
    " started_at < min(?1, coalesce((SELECT max(started_at) FROM entries"
    " WHERE seq < ?3), ?1)) - ?2";
// Takes the larger of the AUTOINCREMENT high-water mark and the largest seq, plus one, so a seq
// freed by pruning is never handed out again; an empty table gives 1.
constexpr const char* kNextSeq =
    "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'entries'), 0),"
    " coalesce((SELECT max(seq) FROM entries), 0)) + 1";
constexpr const char* kIdTaken = "SELECT 1 FROM entries WHERE id = ?";
}  // namespace sql

}  // namespace

// Before a connection exists, only the code's generic text is available.
DbError JournalDb::error(int code) const {
  if (!db_) return {fault_of(code), sqlite3_errstr(code)};
  return failure(db_, code);
}

DbStatus JournalDb::exec(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return std::unexpected(error(code));
  return {};
}

namespace {

// The schema objects of `db` (type, name, table, SQL), in one order: what
// sqlite_schema holds.
DbResult<std::vector<std::string>> schema_of(sqlite3* db) {
  // If prepare fails, the loop is skipped and the non-DONE code is returned; finalizing a null
  // statement does nothing. Each column is followed by 0x1F so that neighbouring fields cannot run
  // together in the comparison.
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db,
                                "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema"
                                " ORDER BY type, name",
                                -1, &raw, nullptr);
  std::vector<std::string> objects;
  while (code == SQLITE_OK || code == SQLITE_ROW) {
    code = sqlite3_step(raw);
    if (code != SQLITE_ROW) break;
    std::string object;
    for (int column = 0; column < 4; ++column) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
      object += text ? text : "";
      object += '\x1f';
    }
    objects.push_back(std::move(object));
  }
  sqlite3_finalize(raw);
  if (code != SQLITE_DONE) return std::unexpected(failure(db, code));
  return objects;
}

// The schema this program makes for `version` (0: nothing), made in memory
// by the same statements as the file's.
DbResult<std::vector<std::string>> expected_schema(std::int64_t version) {
  // Version 0 gives an empty list, matching a new file. AUTOINCREMENT creates sqlite_sequence in
  // both, so it compares equal too.
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (opened != SQLITE_OK) return std::unexpected(DbError{DbFault::Other, sqlite3_errstr(opened)});
  std::vector<const char*> steps;
  if (version >= 1) steps.insert(steps.end(), std::begin(kSchemaV1), std::end(kSchemaV1));
  if (version >= 2) steps.insert(steps.end(), std::begin(kStepTo2), std::end(kStepTo2));
  for (const char* sql : steps)
    if (const int code = sqlite3_exec(raw, sql, nullptr, nullptr, nullptr); code != SQLITE_OK)
      return std::unexpected(failure(raw, code));
  return schema_of(raw);
}

}  // namespace

// The order matters. The checks that only read (that it is a database, its version, its schema)
// come before the WAL switch, which writes the header, so a foreign or newer file is refused
// untouched.
DbResult<std::unique_ptr<JournalDb>> JournalDb::open(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const auto name = file.u8string();
  const int opened = sqlite3_open_v2(
      reinterpret_cast<const char*>(name.c_str()), &raw,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
      nullptr);
  // The object is made even when opening fails, so its destructor closes the handle SQLite may
  // return with the error.
  std::unique_ptr<JournalDb> db(new JournalDb(raw));
  if (opened != SQLITE_OK) return std::unexpected(db->error(opened));
  sqlite3_extended_result_codes(raw, 1);
  // Busy or locked waits retry for up to kBusyWaitMs before failing with Busy.
  sqlite3_busy_timeout(raw, kBusyWaitMs);
  // Nothing the file's schema names (a view, a trigger's function) runs
  // with the program's trust.
  if (auto set = db->exec("PRAGMA trusted_schema=OFF"); !set) return std::unexpected(set.error());
  // The first read of the file: a file that is not a database fails here.
  {
    Statement check(raw, db->prepared("PRAGMA quick_check"));
    const int stepped = check.step();
    if (stepped != SQLITE_ROW) return std::unexpected(db->error(stepped));
    if (check.text(0) != "ok") return std::unexpected(DbError{DbFault::Corrupt, check.text(0)});
  }
  // The version and the schema before anything is written (the switch to
  // WAL writes the file's header): another version's database, or one with
  // a trigger, a view or anything else this program does not make, is
  // refused as it is.
  std::int64_t version = 0;
  {
    Statement read(raw, db->prepared("PRAGMA user_version"));
    const int stepped = read.step();
    if (stepped != SQLITE_ROW) return std::unexpected(db->error(stepped));
    version = read.number(0);
  }
  if (version < 0)  // no version of this program writes one
    return std::unexpected(DbError{DbFault::Corrupt, "schema version " + std::to_string(version)});
  if (version > kSchemaVersion)
    return std::unexpected(
        DbError{DbFault::SchemaTooNew, "schema version " + std::to_string(version)});
  {
    const auto found = schema_of(raw);
    if (!found) return std::unexpected(found.error());
    const auto expected = expected_schema(version);
    if (!expected) return std::unexpected(expected.error());
    // Any extra, missing or altered object is refused, including a trigger or view added to the
    // file.
    if (*found != *expected)
      return std::unexpected(DbError{
          DbFault::Corrupt, "schema of version " + std::to_string(version) + " not this program's"});
  }
  {
    Statement wal(raw, db->prepared("PRAGMA journal_mode=WAL"));
    const int stepped = wal.step();
    if (stepped != SQLITE_ROW) return std::unexpected(db->error(stepped));
    if (wal.text(0) != "wal")
      return std::unexpected(DbError{DbFault::Other, "journal mode " + wal.text(0)});
  }
  if (auto set = db->exec("PRAGMA synchronous=FULL"); !set) return std::unexpected(set.error());
  // With automatic checkpoints off, the log is folded into the file only by checkpoint().
  if (auto set = db->exec("PRAGMA wal_autocheckpoint=0"); !set)
    return std::unexpected(set.error());
  const std::string size_limit = "PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimit);
  // After a checkpoint, the log file is truncated down to at most kWalSizeLimit bytes.
  if (auto set = db->exec(size_limit.c_str()); !set) return std::unexpected(set.error());
  if (auto migrated = db->migrate(); !migrated) return std::unexpected(migrated.error());
  return db;
}

// Cached statements must be finalized before the connection closes.
JournalDb::~JournalDb() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

// A failed prepare is not cached and returns nullptr, which Statement turns into an error; the
// next call with the same text tries again.
sqlite3_stmt* JournalDb::prepared(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK)
    return nullptr;
  statements_.emplace(sql, stmt);
  return stmt;
}

// Steps run in a chain, so version 0 passes through both steps to version 2. All of it, including
// the new user_version, commits as one transaction or not at all.
DbStatus JournalDb::migrate() {
  std::int64_t version = 0;
  {
    Statement read(db_, prepared("PRAGMA user_version"));
    const int stepped = read.step();
    if (stepped != SQLITE_ROW) return std::unexpected(error(stepped));
    version = read.number(0);
  }
  if (version == kSchemaVersion) return {};
  if (version < 0)  // no version of this program writes one
    return std::unexpected(DbError{DbFault::Corrupt, "schema version " + std::to_string(version)});
  if (version > kSchemaVersion)
    return std::unexpected(
        DbError{DbFault::SchemaTooNew, "schema version " + std::to_string(version)});
  // BEGIN IMMEDIATE takes the write lock before the version is read a second time.
  if (auto begun = begin_write(); !begun) return begun;
  // Read again under the write lock: another connection may have made it meanwhile.
  {
    Statement read(db_, prepared("PRAGMA user_version"));
    if (const int stepped = read.step(); stepped != SQLITE_ROW) {
      rollback();
      return std::unexpected(error(stepped));
    }
    version = read.number(0);
  }
  if (version == 0) {
    for (const char* sql : kSchemaV1) {
      if (auto made = exec(sql); !made) {
        rollback();
        return made;
      }
    }
    version = 1;
  }
  if (version == 1) {
    for (const char* sql : kStepTo2) {
      if (auto made = exec(sql); !made) {
        rollback();
        return made;
      }
    }
    version = 2;
  }
  // Steps from later versions go here: if (version == 2) { ...; version = 3; }
  const std::string set =
      "PRAGMA user_version=" + std::to_string(version);  // a constant, not input
  if (auto done = exec(set.c_str()); !done) {
    rollback();
    return done;
  }
  return commit();
}

// TRUNCATE also empties the log file after copying it back.
DbStatus JournalDb::checkpoint() { return exec("PRAGMA wal_checkpoint(TRUNCATE)"); }

// Taking the write lock at the start means a busy database fails here, within the busy timeout,
// rather than at a later write in the middle of the transaction.
DbStatus JournalDb::begin_write() { return exec("BEGIN IMMEDIATE"); }

DbStatus JournalDb::commit() {
  // A failed COMMIT would leave the transaction open, so it is rolled back.
  if (auto done = exec("COMMIT"); !done) {
    rollback();
    return done;
  }
  return {};
}

void JournalDb::rollback() {
  // Only acts inside a transaction; a rollback error is ignored, since the caller already has the
  // first error.
  if (!sqlite3_get_autocommit(db_)) (void)exec("ROLLBACK");
}

DbResult<std::int64_t> JournalDb::next_seq() {
  Statement s(
      db_,
      prepared(sql::kNextSeq));
  if (const int stepped = s.step(); stepped != SQLITE_ROW) return std::unexpected(error(stepped));
  return s.number(0);
}

DbResult<bool> JournalDb::id_taken(const std::string& id) {
  Statement s(db_, prepared(sql::kIdTaken));
  s.bind(id);
  const int stepped = s.step();
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return std::unexpected(error(stepped));
}

// seq comes from the row rather than from SQLite, so a duplicate id or seq fails the insert.
DbStatus JournalDb::insert(const Row& row) {
  static const std::string sql =
      std::string("INSERT INTO entries (") + kColumns + ") VALUES (" + kPlaceholders + ")";
  Statement s(db_, prepared(sql));
  bind_row(s, row);
  if (const int stepped = s.step(); stepped != SQLITE_DONE) return std::unexpected(error(stepped));
  return {};
}

// A conflict on id updates every column except seq, so an updated entry keeps its place in the
// journal's order.
DbStatus JournalDb::upsert(const Row& row) {
  static const std::string sql =
      std::string("INSERT INTO entries (") + kColumns + ") VALUES (" + kPlaceholders +
      ") ON CONFLICT (id) DO UPDATE SET "
      "kind = excluded.kind, status = excluded.status, charge_id = excluded.charge_id,"
      " org_id = excluded.org_id, mode = excluded.mode, amount = excluded.amount,"
      " user_reference = excluded.user_reference, method = excluded.method,"
      " installments = excluded.installments, sale_code = excluded.sale_code,"
      " started_at = excluded.started_at, answered_at = excluded.answered_at,"
      " recovered = excluded.recovered, result = excluded.result, note = excluded.note,"
      " predecessor = excluded.predecessor, resolved_by = excluded.resolved_by,"
      " resolved_at = excluded.resolved_at, record_attempts = excluded.record_attempts,"
      " next_record_at = excluded.next_record_at, transaction_code = excluded.transaction_code,"
      " label = excluded.label, terminal_reference = excluded.terminal_reference,"
      " terminal_connection = excluded.terminal_connection";
  Statement s(db_, prepared(sql));
  bind_row(s, row);
  if (const int stepped = s.step(); stepped != SQLITE_DONE) return std::unexpected(error(stepped));
  return {};
}

DbStatus JournalDb::prune_closed(std::int64_t now_ms, std::int64_t kept_ms, std::int64_t newest_seq) {
  // Older than `kept_ms` by the clock AND by the newest entry before
  // `newest_seq`: a clock set ahead, even for one entry, erases nothing.
  Statement s(db_, prepared(sql::kPruneClosed));
  // Binds now_ms to ?1, kept_ms to ?2 and newest_seq to ?3.
  s.bind(now_ms).bind(kept_ms).bind(newest_seq);
  if (const int stepped = s.step(); stepped != SQLITE_DONE) return std::unexpected(error(stepped));
  return {};
}

DbResult<bool> JournalDb::imported() {
  Statement s(db_, prepared("SELECT 1 FROM meta WHERE key = 'imported'"));
  const int stepped = s.step();
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return std::unexpected(error(stepped));
}

DbStatus JournalDb::mark_imported() {
  // Marking twice leaves one row.
  Statement s(db_, prepared("INSERT OR REPLACE INTO meta (key, value) VALUES ('imported', '1')"));
  if (const int stepped = s.step(); stepped != SQLITE_DONE) return std::unexpected(error(stepped));
  return {};
}

namespace {

// Every row a statement gives, or the error that stopped it. Rows of values
// no version writes are skipped.
template <class Bind>
DbResult<std::vector<Row>> collect(sqlite3* db, sqlite3_stmt* stmt, Bind bind,
                                   DbError (*fail)(sqlite3*, int)) {
  // `bind` fills the parameters before the first step; a row that row_from cannot read is skipped
  // and the rest are still collected.
  Statement s(db, stmt);
  bind(s);
  std::vector<Row> rows;
  for (;;) {
    const int stepped = s.step();
    if (stepped == SQLITE_DONE) return rows;
    if (stepped != SQLITE_ROW) return std::unexpected(fail(db, stepped));
    if (auto row = row_from(s)) rows.push_back(std::move(*row));
  }
}

}  // namespace

// id is UNIQUE, so there is at most one row; an unreadable row reads as "not found".
DbResult<std::optional<Row>> JournalDb::find(const std::string& id) {
  auto rows = collect(
      db_, prepared(sql::find()), [&](Statement& s) { s.bind(id); },
      failure);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

DbResult<std::vector<Row>> JournalDb::all() {
  return collect(
      db_, prepared(sql::all()), [](Statement&) {}, failure);
}

DbResult<std::vector<Row>> JournalDb::open_rows() {
  return collect(
      db_, prepared(sql::open_rows()),
      [](Statement&) {}, failure);
}

DbResult<std::optional<Row>> JournalDb::latest(const std::string& charge_id, Kind kind) {
  auto rows = collect(
      db_,
      prepared(sql::latest()),
      [&](Statement& s) { s.bind(charge_id).bind(kind_name(kind)); }, failure);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

DbResult<std::vector<Row>> JournalDb::since(std::int64_t from_ms) {
  return collect(
      db_,
      prepared(sql::since()),
      [&](Statement& s) { s.bind(from_ms); }, failure);
}

DbResult<std::vector<Row>> JournalDb::started_between(std::int64_t from_ms, std::int64_t to_ms) {
  return collect(
      db_,
      prepared(sql::started_between()),
      [&](Statement& s) { s.bind(from_ms).bind(to_ms); }, failure);
}

DbResult<std::vector<Row>> JournalDb::with_code(const std::string& code) {
  return collect(
      db_,
      prepared(sql::with_code()),
      [&](Statement& s) { s.bind(code); }, failure);
}

DbResult<bool> JournalDb::kept_before(const std::string& id, const std::string& code) {
  Statement s(db_, prepared(sql::kKeptBefore));
  // id fills ?1 and code fills ?2, matching the query text.
  s.bind(id).bind(code);
  const int stepped = s.step();
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return std::unexpected(error(stepped));
}

DbResult<bool> JournalDb::later_kept_other(const std::string& id, const std::string& code) {
  Statement s(db_, prepared(sql::kLaterKeptOther));
  // Same binding as kept_before: id to ?1, code to ?2.
  s.bind(id).bind(code);
  const int stepped = s.step();
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return std::unexpected(error(stepped));
}

// The third value is true only for "all".
std::vector<JournalDb::Query> JournalDb::queries() {
  return {
      {"find", sql::find(), false},
      {"all", sql::all(), true},
      {"open_rows", sql::open_rows(), false},
      {"latest", sql::latest(), false},
      {"since", sql::since(), false},
      {"started_between", sql::started_between(), false},
      {"with_code", sql::with_code(), false},
      {"kept_before", sql::kKeptBefore, false},
      {"later_kept_other", sql::kLaterKeptOther, false},
      {"prune_closed", sql::kPruneClosed, false},
      {"next_seq", sql::kNextSeq, false},
      {"id_taken", sql::kIdTaken, false},
  };
}

// The version of the SQLite library linked at run time.
std::string JournalDb::library_version() { return sqlite3_libversion(); }

}  // namespace journal
