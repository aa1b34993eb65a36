#include "journal/sale_journal.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <system_error>

#include "base/utf8.hpp"
#include "core/sdk_reference.hpp"
#include "journal/journal_db.hpp"
#include "journal/journal_texts.hpp"
#include "journal/old_journal.hpp"
#include "journal/reconcile.hpp"
#include "platform/file_write.hpp"
#include "platform/owner_only.hpp"

namespace journal {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargestOldJournal = 16u << 20;  // far above any real JSON journal
constexpr std::uintmax_t kLargestDatabase = 1ull << 30;   // years of a busy shop's entries
constexpr const char* kDatabaseCompanions[] = {"", "-wal", "-shm"};

std::string say(const core::Text& text, const std::string& detail) {
  std::string out = core::tr(text);
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, detail);
  return out;
}

fs::path with_suffix(const fs::path& file, const std::string& suffix) {
  fs::path out = file;
  out += suffix;
  return out;
}

// Why `file` cannot be used: not a regular file (a link, folder, device or
// pipe is never opened, so never waited on) or larger than `largest`.
// Nothing when it is absent or fine.
std::optional<std::string> not_a_sane_file(const fs::path& file, std::uintmax_t largest) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  const std::string name = file.filename().string();
  if (ec) return name + ": " + ec.message();
  if (status.type() != fs::file_type::regular) return name + ": not a regular file";
  const auto size = fs::file_size(file, ec);
  if (ec) return name + ": " + ec.message();
  if (size > largest) return name + ": " + std::to_string(size) + " bytes";
  return std::nullopt;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// The note cut to kNoteLimit bytes at a character boundary.
void clip_note(std::string& note) {
  if (note.size() > kNoteLimit) note = base::clip_utf8(note, kNoteLimit);
}

// The path behind a problem, for support (the operator's text names none).
void log_path(const char* what, const fs::path& file) {
  std::cerr << "sale journal: " << what << ": " << file.string() << std::endl;
}

// Two entries of one id: the file is not one this program wrote.
bool ids_repeat(const std::vector<Entry>& entries) {
  std::set<std::string> seen;
  for (const Entry& e : entries)
    if (!seen.insert(e.id).second) return true;
  return false;
}

bool present(const fs::path& file) {
  std::error_code ec;
  return fs::symlink_status(file, ec).type() != fs::file_type::not_found;
}

}  // namespace

std::shared_ptr<SaleJournal> SaleJournal::open(const fs::path& data_dir) {
  return open(data_dir, {});
}

std::shared_ptr<SaleJournal> SaleJournal::open(const fs::path& data_dir, Clock clock) {
  std::shared_ptr<SaleJournal> journal(new SaleJournal(data_dir, std::move(clock)));
  std::lock_guard lock(journal->mutex_);
  // The old journal moves in now, when there is one; else the database is
  // made at the first write.
  if (present(data_dir / kFileName)) (void)journal->ready_locked(true);
  return journal;
}

SaleJournal::SaleJournal(fs::path data_dir, Clock clock)
    : data_dir_(std::move(data_dir)), path_(data_dir_ / kDatabaseName), clock_(std::move(clock)) {
  if (!clock_) clock_ = now_ms;
}

SaleJournal::~SaleJournal() = default;

base::Status SaleJournal::prepare() {
  std::lock_guard lock(mutex_);
  if (access_locked(false) == Access::Failed) return base::fail(stopped_text_locked());
  note_success_locked(false);
  prepared_ = true;
  return {};
}

base::Status SaleJournal::checkpoint_idle() {
  std::lock_guard lock(mutex_);
  if (!db_) return {};
  if (auto done = db_->checkpoint(); !done) return base::fail(done.error().text);
  return {};
}

SaleJournal::Access SaleJournal::access_locked(bool to_write) const {
  if (trouble_ == Trouble::Unreadable) return Access::Failed;  // until the operator has read why
  if (trouble_ == Trouble::Unmoved) {
    // Never opened, never written: only the move aside is tried again.
    if (set_aside_corrupt_locked()) {
      trouble_ = Trouble::Unreadable;
      problem_ = Problem{ProblemKind::Corrupt, core::tr(texts::kCorrupt)};
      problem_->set_aside_database = corrupt_aside_;
      log_path("damaged database set aside as", corrupt_aside_);
    }
    return Access::Failed;
  }
  if (db_) return Access::Ready;
  if (!to_write && !present(path_) && (acknowledged_ || !present(data_dir_ / kFileName)))
    return Access::Nothing;  // nothing written yet: nothing to read
  for (const char* companion : kDatabaseCompanions) {
    if (auto why = not_a_sane_file(with_suffix(path_, companion), kLargestDatabase)) {
      passing_locked(say(texts::kNotAFile, *why), to_write);
      return Access::Failed;
    }
  }
  if (!present(path_)) {
    // Made empty and owner only first: SQLite gives its -wal and -shm the
    // same access.
    auto made = platform::create_owner_only_folder(data_dir_);
    if (made) made = platform::replace_file(path_, "", platform::FileAccess::OwnerOnly);
    if (!made) {
      passing_locked(say(texts::kCannotWrite, made.error()), true);
      return Access::Failed;
    }
  }
  // SQLite's refusal of links covers every folder of the path; the folders
  // above the journal's files are followed as the system does (a linked
  // home or ~/.local/share), so the folder is resolved first and only the
  // journal's own files stay refused as links (checked above, and by SQLite
  // again at its open).
  std::error_code resolve_error;
  const fs::path folder = fs::canonical(data_dir_, resolve_error);
  if (resolve_error) {
    passing_locked(say(texts::kCannotWrite, resolve_error.message()), true);
    return Access::Failed;
  }
  auto opened = JournalDb::open(folder / kDatabaseName);
  if (!opened) {
    (void)failed_locked(opened.error(), to_write);
    return Access::Failed;
  }
  db_ = std::move(*opened);
  return import_locked() ? Access::Ready : Access::Failed;
}

bool SaleJournal::import_locked() const {
  const fs::path old = data_dir_ / kFileName;
  if (acknowledged_ || !present(old)) return true;
  // Until the old journal is in, the database stays closed: the next call
  // opens it and tries again.
  const auto done = db_->imported();
  if (!done) {
    (void)failed_locked(done.error(), true);
    db_.reset();
    return false;
  }
  const auto move_aside = [&](const char* suffix) {
    std::error_code ec;
    fs::rename(old, with_suffix(old, suffix + std::to_string(now_ms())), ec);
  };
  if (*done) {
    move_aside(".imported-");  // a rename a kill interrupted last time
    return true;
  }
  // Unreadable: left as it was, with what could be read of its open entries.
  const auto unreadable = [&](const std::string& why, const Salvaged& read) {
    db_.reset();
    trouble_ = Trouble::Unreadable;
    unreadable_old_ = true;
    problem_ = Problem{ProblemKind::OldJournal, core::tr(texts::kOldUnreadable), old};
    problem_->set_aside_open = read.open;
    problem_->set_aside_unread = read.unread;
    std::cerr << "sale journal: earlier journal unreadable (" << why << "): " << old.string()
              << std::endl;
    return false;
  };
  if (auto why = not_a_sane_file(old, kLargestOldJournal)) return unreadable(*why, {});
  const auto text = read_text_file(old);
  if (!text) {
    // The file is there but the system could not read it now: an I/O
    // fault, tried again at the next call; nothing is set aside.
    passing_locked(say(texts::kOldNotMovedIn, std::strerror(errno)), true);
    db_.reset();
    return false;
  }
  const auto entries = parse(*text);
  if (!entries) return unreadable("not a journal", salvage(*text));
  if (ids_repeat(*entries)) return unreadable("two entries of one id", salvage(*text));

  auto stored = db_->begin_write();
  auto seq = stored ? db_->next_seq() : DbResult<std::int64_t>(std::unexpected(stored.error()));
  if (!seq) stored = std::unexpected(seq.error());
  for (std::size_t i = 0; stored && i < entries->size(); ++i) {
    Row row{*seq + static_cast<std::int64_t>(i), (*entries)[i]};
    clip_note(row.entry.note);
    stored = db_->insert(row);
  }
  if (stored) stored = db_->mark_imported();
  if (stored) stored = db_->commit();
  if (!stored) {
    // A database fault (the file was read): never the old journal's, so
    // nothing is set aside; the move-in is tried again at the next call.
    db_->rollback();
    if (stored.error().fault == DbFault::Other) {
      passing_locked(say(texts::kOldNotMovedIn, stored.error().text), true);
    } else {
      (void)failed_locked(stored.error(), true);
    }
    db_.reset();
    return false;
  }
  move_aside(".imported-");
  return true;
}

std::string SaleJournal::failed_locked(const DbError& error, bool writing) const {
  const core::Text* text = &texts::kCannotWrite;
  switch (error.fault) {
    case DbFault::Corrupt: {
      if (set_aside_corrupt_locked()) {
        trouble_ = Trouble::Unreadable;
        problem_ = Problem{ProblemKind::Corrupt, core::tr(texts::kCorrupt)};
        problem_->set_aside_database = corrupt_aside_;
        log_path("damaged database set aside as", corrupt_aside_);
      } else {
        // Never written over: it stays where it is, and so does the problem.
        trouble_ = Trouble::Unmoved;
        problem_ = Problem{ProblemKind::Corrupt, core::tr(texts::kCorruptUnmoved)};
        log_path("damaged database could not be set aside", path_);
      }
      unreadable_old_ = false;
      return problem_->text;
    }
    case DbFault::Busy:
      passing_locked(say(texts::kLocked, error.text), writing, true);
      return problem_->text;
    case DbFault::Full:
      text = &texts::kFull;
      break;
    case DbFault::SchemaTooNew:
      db_.reset();
      trouble_ = Trouble::Unusable;
      problem_ = Problem{ProblemKind::Schema, say(texts::kTooNew, error.text)};
      problem_from_write_ = true;  // ends only when the database can be written
      return problem_->text;
    case DbFault::ReadOnly:
    case DbFault::Other:
      break;
  }
  passing_locked(say(*text, error.text), writing);
  return problem_->text;
}

void SaleJournal::passing_locked(std::string text, bool writing, bool held) const {
  // A write's problem is not ended by a read that works after it.
  const bool from_write =
      writing || (trouble_ == Trouble::Unusable && problem_from_write_);
  trouble_ = Trouble::Unusable;
  problem_ = Problem{ProblemKind::Passing, std::move(text)};
  problem_->held_elsewhere = held;
  problem_from_write_ = from_write;
}

bool SaleJournal::set_aside_corrupt_locked() const {
  db_.reset();
  // One name for every try, so that a retry finishes what the first began.
  if (corrupt_aside_.empty()) {
    const std::string stamp = ".corrupt-" + std::to_string(clock_());
    corrupt_aside_ = with_suffix(path_, stamp);
    for (int n = 1; present(corrupt_aside_) || present(with_suffix(corrupt_aside_, "-wal")); ++n)
      corrupt_aside_ = with_suffix(path_, stamp + "-" + std::to_string(n));  // never over one
  }
  // The -wal may hold committed entries: it goes along, under the same name.
  // The database file goes last: while it stays, a new database is never
  // made beside a -wal of the old one.
  for (const char* companion : {"-wal", "-shm", ""}) {
    std::error_code ec;
    const fs::path from = with_suffix(path_, companion);
    if (!present(from)) continue;
    fs::rename(from, with_suffix(corrupt_aside_, companion), ec);
    if (ec) {
      std::cerr << "sale journal: could not move " << from.string() << " aside: " << ec.message()
                << std::endl;
      if (*companion == '\0' || present(from)) return false;
    }
  }
  return !present(path_);
}

void SaleJournal::note_success_locked(bool wrote) const {
  if (trouble_ != Trouble::Unusable) return;
  // A read proves nothing about a write that failed, nor while a change
  // waits to be written.
  if (!wrote && (problem_from_write_ || !pending_.empty())) return;
  trouble_ = Trouble::None;
  problem_.reset();
  problem_from_write_ = false;
}

std::string SaleJournal::stopped_text_locked() const {
  return problem_ ? problem_->text : say(texts::kCannotWrite, path_.filename().string());
}

base::Result<Entry> SaleJournal::begin(Entry entry) {
  std::lock_guard lock(mutex_);
  if (!ready_locked(true)) return base::fail(stopped_text_locked());
  entry.started_at = clock_();
  entry.status = Status::Asked;
  clip_note(entry.note);
  if (entry.label.size() > kLabelLimit) entry.label = base::clip_utf8(entry.label, kLabelLimit);
  if (entry.terminal_reference.empty())
    entry.terminal_reference = core::terminal_reference(entry.user_reference);
  Row row{0, entry};
  auto stored = db_->begin_write();
  if (stored) stored = flush_pending_locked();
  auto seq = stored ? db_->next_seq() : DbResult<std::int64_t>(std::unexpected(stored.error()));
  if (!seq) stored = std::unexpected(seq.error());
  for (row.seq = seq ? *seq : 0; stored; ++row.seq) {
    // The sequence alone makes the id unique; an imported entry may still
    // carry the same text.
    row.entry.id = std::to_string(entry.started_at) + "-" + std::to_string(row.seq);
    const auto taken = db_->id_taken(row.entry.id);
    if (!taken) stored = std::unexpected(taken.error());
    if (!taken || !*taken) break;
  }
  if (stored) stored = db_->insert(row);
  if (stored) stored = db_->prune_closed(entry.started_at, kClosedKeptForMs, row.seq);
  if (stored) stored = db_->commit();
  if (!stored) {
    // Not on disk: the terminal must not be asked.
    if (db_) db_->rollback();
    return base::fail(failed_locked(stored.error(), true));
  }
  pending_.clear();
  note_success_locked(true);
  return row.entry;
}

DbStatus SaleJournal::flush_pending_locked() {
  for (const Row& row : pending_)
    if (auto stored = db_->upsert(row); !stored) return stored;
  return {};
}

base::Status SaleJournal::write_pending_locked() {
  if (!ready_locked(true)) return base::fail(stopped_text_locked());
  auto stored = db_->begin_write();
  if (stored) stored = flush_pending_locked();
  if (stored) stored = db_->commit();
  if (!stored) {
    if (db_) db_->rollback();
    return base::fail(failed_locked(stored.error(), true));
  }
  pending_.clear();
  note_success_locked(true);
  return {};
}

void SaleJournal::keep_pending_locked(Row row) {
  clip_note(row.entry.note);
  auto it = std::find_if(pending_.begin(), pending_.end(),
                         [&](const Row& p) { return p.entry.id == row.entry.id; });
  if (it == pending_.end()) {
    pending_.push_back(std::move(row));
  } else {
    *it = std::move(row);
  }
}

base::Status SaleJournal::update(const std::string& id, const std::function<void(Entry&)>& change) {
  std::lock_guard lock(mutex_);
  auto found = query_locked(
      [&](JournalDb& db) -> DbResult<std::vector<Row>> {
        auto row = db.find(id);
        if (!row) return std::unexpected(row.error());
        return *row ? std::vector<Row>{**row} : std::vector<Row>{};
      },
      [&](const Entry& e) { return e.id == id; });
  if (!found) {
    // Unread now; a change already kept in memory is the entry as it stands.
    auto kept = std::find_if(pending_.begin(), pending_.end(),
                             [&](const Row& p) { return p.entry.id == id; });
    if (kept == pending_.end()) return base::fail(found.error());
    found = std::vector<Row>{*kept};
  }
  if (found->empty()) return base::fail("no journal entry " + id);
  Row row = found->front();
  change(row.entry);
  keep_pending_locked(std::move(row));
  return write_pending_locked();
}

base::Status SaleJournal::update_each(const std::function<bool(Entry&)>& change) {
  std::lock_guard lock(mutex_);
  auto rows = query_locked([](JournalDb& db) { return db.open_rows(); },
                           [](const Entry& e) { return e.open(); });
  if (!rows) return base::fail(rows.error());
  bool any = false;
  for (Row& row : *rows) {
    if (!change(row.entry)) continue;
    keep_pending_locked(std::move(row));
    any = true;
  }
  if (!any) return {};
  return write_pending_locked();
}

base::Result<std::vector<Row>> SaleJournal::query_locked(
    const std::function<Rows(JournalDb&)>& read,
    const std::function<bool(const Entry&)>& matches) const {
  std::vector<Row> rows;
  switch (access_locked(false)) {
    case Access::Ready: {
      auto found = read(*db_);
      if (!found) return base::fail(failed_locked(found.error(), false));
      rows = std::move(*found);
      note_success_locked(false);
      break;
    }
    case Access::Nothing:
      note_success_locked(false);
      break;
    case Access::Failed: return base::fail(stopped_text_locked());
  }
  // Changes not yet on disk stand in for what the disk holds.
  for (const Row& p : pending_) {
    std::erase_if(rows, [&](const Row& r) { return r.entry.id == p.entry.id; });
    if (matches(p.entry)) rows.push_back(p);
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seq < b.seq; });
  return rows;
}

namespace {

base::Result<std::vector<Entry>> entries_of(base::Result<std::vector<Row>> rows,
                                            bool newest_first = false) {
  if (!rows) return base::fail(rows.error());
  std::vector<Entry> out;
  out.reserve(rows->size());
  for (Row& row : *rows) out.push_back(std::move(row.entry));
  if (newest_first) std::reverse(out.begin(), out.end());
  return out;
}

// The newest of `found` (oldest first), or none.
base::Result<std::optional<Entry>> newest_of(base::Result<std::vector<Entry>> found) {
  if (!found) return base::fail(found.error());
  if (found->empty()) return std::optional<Entry>();
  return std::optional<Entry>(std::move(found->back()));
}

}  // namespace

base::Result<std::optional<Entry>> SaleJournal::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return newest_of(entries_of(query_locked(
      [&](JournalDb& db) -> DbResult<std::vector<Row>> {
        auto row = db.find(id);
        if (!row) return std::unexpected(row.error());
        return *row ? std::vector<Row>{**row} : std::vector<Row>{};
      },
      [&](const Entry& e) { return e.id == id; })));
}

base::Result<std::vector<Entry>> SaleJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_of(
      query_locked([](JournalDb& db) { return db.all(); }, [](const Entry&) { return true; }));
}

base::Result<std::vector<Entry>> SaleJournal::open_entries() const {
  std::lock_guard lock(mutex_);
  return entries_of(query_locked([](JournalDb& db) { return db.open_rows(); },
                                 [](const Entry& e) { return e.open(); }));
}

base::Result<std::optional<Entry>> SaleJournal::latest(const std::string& charge_id,
                                                       Kind kind) const {
  std::lock_guard lock(mutex_);
  return newest_of(entries_of(query_locked(
      [&](JournalDb& db) -> DbResult<std::vector<Row>> {
        auto row = db.latest(charge_id, kind);
        if (!row) return std::unexpected(row.error());
        return *row ? std::vector<Row>{**row} : std::vector<Row>{};
      },
      [&](const Entry& e) { return e.charge_id == charge_id && e.kind == kind; })));
}

base::Result<std::vector<Entry>> SaleJournal::with_code(const std::string& code) const {
  if (code.empty()) return std::vector<Entry>{};
  std::lock_guard lock(mutex_);
  return entries_of(query_locked(
      [&](JournalDb& db) { return db.with_code(code); },
      [&](const Entry& e) { return e.transaction_code() == code || e.sale_code == code; }));
}

base::Result<std::optional<Entry>> SaleJournal::owner_of(const std::string& code,
                                                         const std::string& except_id) const {
  auto holders = with_code(code);
  if (!holders) return base::fail(holders.error());
  return journal::owner_of(code, *holders, except_id);
}

base::Result<bool> SaleJournal::ask_locked(
    const std::function<std::expected<bool, DbError>(JournalDb&)>& ask) const {
  switch (access_locked(false)) {
    case Access::Ready: {
      auto answer = ask(*db_);
      if (!answer) return base::fail(failed_locked(answer.error(), false));
      note_success_locked(false);
      return *answer;
    }
    case Access::Nothing:
      note_success_locked(false);
      return false;
    case Access::Failed: break;
  }
  return base::fail(stopped_text_locked());
}

// Predecessors are written at begin and never changed, so the changes kept
// in memory do not change these answers.
base::Result<bool> SaleJournal::kept_before(const std::string& attempt_id,
                                            const std::string& code) const {
  std::lock_guard lock(mutex_);
  return ask_locked([&](JournalDb& db) { return db.kept_before(attempt_id, code); });
}

base::Result<bool> SaleJournal::later_kept_other(const std::string& attempt_id,
                                                 const std::string& code) const {
  std::lock_guard lock(mutex_);
  return ask_locked([&](JournalDb& db) { return db.later_kept_other(attempt_id, code); });
}

base::Result<Counts> SaleJournal::counts(const std::string& live) const {
  const auto open = open_entries();
  if (!open) return base::fail(open.error());
  return count_open(*open, live);
}

base::Result<std::vector<Entry>> SaleJournal::since(std::int64_t from_ms) const {
  std::lock_guard lock(mutex_);
  return entries_of(
      query_locked([&](JournalDb& db) { return db.since(from_ms); },
                   [&](const Entry& e) { return e.started_at >= from_ms || e.open(); }),
      true);
}

base::Result<std::vector<Entry>> SaleJournal::started_between(std::int64_t from_ms,
                                                              std::int64_t to_ms) const {
  std::lock_guard lock(mutex_);
  return entries_of(
      query_locked([&](JournalDb& db) { return db.started_between(from_ms, to_ms); },
                   [&](const Entry& e) { return e.started_at >= from_ms && e.started_at < to_ms; }),
      true);
}

std::optional<SaleJournal::Problem> SaleJournal::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void SaleJournal::acknowledge_problem() {
  std::lock_guard lock(mutex_);
  if (trouble_ != Trouble::Unreadable) return;  // ends when a write succeeds
  if (unreadable_old_) {
    // Kept, renamed, so that the next start does not stop on it again.
    const fs::path old = data_dir_ / kFileName;
    std::error_code ec;
    fs::rename(old, with_suffix(old, ".unreadable-" + std::to_string(now_ms())), ec);
    acknowledged_ = true;
  }
  trouble_ = Trouble::None;
  problem_.reset();
  corrupt_aside_.clear();
}

Counts count_open(const std::vector<Entry>& open, const std::string& live) {
  Counts counts;
  for (const Entry& e : open) {
    if (e.status == Status::Approved) ++counts.awaiting_recording;
    if (e.status == Status::Asked && e.id != live) ++counts.in_doubt;
  }
  return counts;
}

std::string sqlite_version() { return JournalDb::library_version(); }

}  // namespace journal
