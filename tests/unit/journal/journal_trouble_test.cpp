// The sale journal when its files are not what they should be: the old JSON
// journal moving in (real, unreadable, not a file), a database that is
// corrupt, of a newer program, not a regular file, locked by another process,
// or on a full disk. The money stops (problem() and a failing begin), the
// program goes on, and nothing that was committed is lost or written over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

#include "journal/journal_texts.hpp"
#include "journal/sale_journal.hpp"
#include "journal_test_support.hpp"
#include "journal_reads.hpp"

namespace journal {
namespace {

using namespace journal::test;

const fs::path kFixture = fs::path(JOURNAL_FIXTURE_DIR) / "sales-journal-v1.json";

// The names in `dir` that begin with `prefix`.
std::vector<std::string> named(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : names_in(dir))
    if (starts_with(name, prefix)) out.push_back(name);
  return out;
}

TEST(JournalImport, ARealOldJournalMovesInWithItsOpenEntriesOpen) {
  TempDir dir;
  const std::string text = read_text(kFixture);
  write_text(dir.path() / kFileName, text);
  const auto expected = parse(text);
  ASSERT_TRUE(expected.has_value());

  auto journal = SaleJournal::open(dir.path());
  EXPECT_FALSE(journal->problem().has_value());
  EXPECT_EQ(dumps(read_ok(journal->entries())), dumps(*expected));
  // The old file is kept beside the database, renamed, as it was.
  const auto kept = named(dir.path(), std::string(kFileName) + ".imported-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(dir.path() / kept[0]), text);
  EXPECT_FALSE(fs::exists(dir.path() / kFileName));

  // In doubt and awaiting recording as they were.
  const Counts counts = read_ok(journal->counts());
  EXPECT_EQ(counts.in_doubt, 2);
  EXPECT_EQ(counts.awaiting_recording, 1);
  EXPECT_EQ(found(journal->latest("ch_7f3a", Kind::Refund)).sale_code,
            "00000000000000000000000007310001");
  EXPECT_EQ(found(journal->find(expected->at(5).id)).resolved_by, "Maria Souza");

  // A second start imports nothing again, even when the old name comes back.
  write_text(dir.path() / kFileName, text);
  auto again = SaleJournal::open(dir.path());
  EXPECT_EQ(read_ok(again->entries()).size(), expected->size());
  EXPECT_FALSE(fs::exists(dir.path() / kFileName));

  // New entries follow the imported ones. The fixture is from an earlier
  // year, but its entries lie within the kept time of its newest one: a
  // journal unused for a while (or a clock set ahead) loses nothing.
  ASSERT_TRUE(again->begin(sale("ch_new")).has_value());
  std::vector<std::string> charges;
  for (const Entry& e : read_ok(again->entries())) charges.push_back(e.charge_id);
  EXPECT_EQ(charges, (std::vector<std::string>{"ch_7f3a", "ch_7f3b", "ch_7f3a", "ch_7f3c",
                                               "ch_7f3d", "ch_7f3e", "ch_7f3f", "ch_new"}));
}

TEST(JournalImport, AnImportBlockedByAnotherProcessIsTriedAgain) {
  TempDir dir;
  const std::string text = read_text(kFixture);
  write_text(dir.path() / kFileName, text);
  OtherProcess other(dir.path() / kDatabaseName,
                     "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; CREATE TABLE held (x);");
  ASSERT_TRUE(other.ok());
  auto journal = SaleJournal::open(dir.path());
  ASSERT_TRUE(journal->problem().has_value());
  EXPECT_TRUE(starts_with(journal->problem()->text, lead_of(texts::kLocked)))
      << journal->problem()->text;
  EXPECT_FALSE(journal->begin(sale("ch_1")).has_value());
  EXPECT_EQ(read_text(dir.path() / kFileName), text);  // untouched

  other.release();
  const auto begun = journal->begin(sale("ch_1"));
  ASSERT_TRUE(begun.has_value()) << begun.error();
  EXPECT_FALSE(journal->problem().has_value());
  EXPECT_FALSE(fs::exists(dir.path() / kFileName));
  // The old journal's open entries, then the new one.
  std::vector<std::string> charges;
  for (const Entry& e : read_ok(journal->open_entries())) charges.push_back(e.charge_id);
  EXPECT_EQ(charges, (std::vector<std::string>{"ch_7f3c", "ch_7f3d", "ch_7f3f", "ch_1"}));
}

TEST(JournalImport, AnOldJournalThatCannotBeReadStopsTheMoneyAndIsKept) {
  const std::string valid = read_text(kFixture);
  struct Case {
    const char* what;
    std::function<void(const fs::path& file)> make;
  };
  const auto text = [](std::string content) {
    return [content](const fs::path& file) { write_text(file, content); };
  };
  const Case cases[] = {
      {"empty", text("")},
      {"garbage", text("garbage")},
      {"cut short", text(valid.substr(0, valid.size() / 2))},
      {"a newer format", text(R"({"version":2,"entries":[]})")},
      {"entries not a list", text(R"({"version":1,"entries":{}})")},
      {"no charge", text(R"({"version":1,"entries":[{"id":"1","kind":"sale","status":"asked"}]})")},
      {"a member of the wrong type",
       text(R"({"version":1,"entries":[{"id":"1","kind":"sale","charge_id":"c","status":"asked",)"
            R"("amount":"1990"}]})")},
      {"two entries of one id",
       text(R"({"version":1,"entries":[{"id":"1","kind":"sale","charge_id":"c","status":"asked"},)"
            R"({"id":"1","kind":"sale","charge_id":"d","status":"asked"}]})")},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a link to a journal",
       [](const fs::path& file) { fs::create_symlink(kFixture, file); }},
      {"far too large",
       [](const fs::path& file) {
         write_text(file, "{");
         fs::resize_file(file, 64u << 20);  // sparse: no disk used
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path old = dir.path() / kFileName;
    c.make(old);
    const auto before = fs::symlink_status(old).type();

    auto journal = SaleJournal::open(dir.path());
    ASSERT_TRUE(journal->problem().has_value());
    EXPECT_TRUE(starts_with(journal->problem()->text, lead_of(texts::kOldUnreadable)))
        << journal->problem()->text;
    EXPECT_EQ(journal->problem()->kind, SaleJournal::ProblemKind::OldJournal);
    EXPECT_EQ(journal->problem()->old_journal, old);
    EXPECT_TRUE(journal->problem()->set_aside_database.empty());
    EXPECT_TRUE(journal->problem()->acknowledge());
    EXPECT_FALSE(journal->begin(sale("ch_1")).has_value());  // nothing is charged
    const auto read = journal->entries();  // answers the problem, never "nothing"
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), journal->problem()->text);
    EXPECT_EQ(fs::symlink_status(old).type(), before);  // left as it was
    // A new start stops on it again.
    EXPECT_TRUE(SaleJournal::open(dir.path())->problem().has_value());

    // The operator has read it: the money goes on, the file stays, renamed.
    journal->acknowledge_problem();
    EXPECT_FALSE(journal->problem().has_value());
    ASSERT_TRUE(journal->begin(sale("ch_2")).has_value());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(named(dir.path(), std::string(kFileName) + ".unreadable-").size(), 1u);
    auto next = SaleJournal::open(dir.path());
    EXPECT_FALSE(next->problem().has_value());
    EXPECT_EQ(read_ok(next->entries()).size(), 1u);
  }
}

TEST(JournalDatabase, FilesThatAreNotRegularAreRefusedUntilTheyAre) {
  struct Case {
    const char* what;
    const char* suffix;  // of the database's name
    std::function<void(const fs::path& file)> make;
  };
  const Case cases[] = {
      {"database a folder", "", [](const fs::path& f) { fs::create_directory(f); }},
      {"database a pipe", "", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"database a link", "",
       [](const fs::path& f) { fs::create_symlink(f.parent_path() / "elsewhere.db", f); }},
      {"log a pipe", "-wal", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"index a folder", "-shm", [](const fs::path& f) { fs::create_directory(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / (std::string(kDatabaseName) + c.suffix);
    c.make(file);
    auto journal = SaleJournal::open(dir.path());
    const auto refused = journal->begin(sale("ch_1"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(starts_with(refused.error(), lead_of(texts::kNotAFile))) << refused.error();
    EXPECT_TRUE(journal->problem().has_value());
    journal->acknowledge_problem();  // it stays: nothing was set aside
    EXPECT_TRUE(journal->problem().has_value());
    // Tried again at each call: once the thing is gone, the journal works.
    fs::remove(file);
    ASSERT_TRUE(journal->begin(sale("ch_2")).has_value());
    EXPECT_FALSE(journal->problem().has_value());
  }
}

// A linked home or ~/.local/share: the folders above the data folder are
// followed as the system does; only the journal's own files must not be links.
TEST(JournalDatabase, OpensWithTheDataFolderReachedThroughALinkedParent) {
  TempDir dir;
  const fs::path real = dir.path() / "var-home" / "share";
  fs::create_directories(real);
  fs::create_directory_symlink(dir.path() / "var-home", dir.path() / "home");
  const fs::path data = dir.path() / "home" / "share" / "tarvo";
  auto journal = SaleJournal::open(data);
  const auto begun = journal->begin(sale("ch_1"));
  ASSERT_TRUE(begun.has_value()) << begun.error();
  EXPECT_FALSE(journal->problem().has_value());
  EXPECT_EQ(fs::symlink_status(real / "tarvo" / kDatabaseName).type(), fs::file_type::regular);
  const auto read = SaleJournal::open(data)->find(begun->id);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_TRUE(read->has_value());

  // The journal's own file as a link under that folder is still refused.
  TempDir other;
  fs::create_directory_symlink(other.path(), dir.path() / "linked-data");
  fs::create_symlink(other.path() / "elsewhere.db", other.path() / kDatabaseName);
  const auto refused = SaleJournal::open(dir.path() / "linked-data")->begin(sale("ch_2"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(starts_with(refused.error(), lead_of(texts::kNotAFile))) << refused.error();
  EXPECT_FALSE(fs::exists(other.path() / "elsewhere.db"));
}

TEST(JournalDatabase, ACorruptDatabaseIsSetAsideNeverOverwritten) {
  // A real database of a few hundred entries, to damage.
  TempDir source;
  {
    auto journal = SaleJournal::open(source.path());
    for (int i = 0; i < 300; ++i) {
      Entry e = sale("ch_" + std::to_string(i));
      e.note = std::string(200, 'n');
      ASSERT_TRUE(journal->begin(e).has_value());
    }
  }
  const std::string good = read_text(source.path() / kDatabaseName);
  ASSERT_GT(good.size(), 16u * 4096);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string damaged = good;
  for (std::size_t i = 5 * 4096; i < 9 * 4096; ++i) damaged[i] = static_cast<char>(i * 7);
  const Case cases[] = {
      {"not a database", std::string(8192, 'x')},
      {"the header gone", std::string(100, '\0') + good.substr(100)},
      {"pages overwritten", damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_text(dir.path() / kDatabaseName, c.bytes);

    auto journal = SaleJournal::open(dir.path());
    const auto refused = journal->begin(sale("ch_new"));
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(journal->problem().has_value());
    EXPECT_TRUE(starts_with(journal->problem()->text, lead_of(texts::kCorrupt)))
        << journal->problem()->text;
    EXPECT_EQ(journal->problem()->kind, SaleJournal::ProblemKind::Corrupt);
    EXPECT_TRUE(journal->problem()->acknowledge());
    EXPECT_TRUE(journal->problem()->old_journal.empty());
    const fs::path aside = journal->problem()->set_aside_database;
    EXPECT_TRUE(starts_with(aside.filename().string(), std::string(kDatabaseName) + ".corrupt-"));
    EXPECT_EQ(read_text(aside), c.bytes);  // kept, byte for byte
    EXPECT_FALSE(journal->begin(sale("ch_new")).has_value());  // stopped until acknowledged

    journal->acknowledge_problem();
    EXPECT_FALSE(journal->problem().has_value());
    ASSERT_TRUE(journal->begin(sale("ch_new")).has_value());
    EXPECT_EQ(read_text(aside), c.bytes);
    EXPECT_EQ(read_ok(SaleJournal::open(dir.path())->entries()).size(), 1u);
  }
}

TEST(JournalDatabase, OneOfANewerProgramIsNeverWritten) {
  TempDir dir;
  ASSERT_TRUE(SaleJournal::open(dir.path())->begin(sale("ch_1")).has_value());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / kDatabaseName).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto journal = SaleJournal::open(dir.path());
  const auto refused = journal->begin(sale("ch_2"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(starts_with(refused.error(), lead_of(texts::kTooNew))) << refused.error();
  journal->acknowledge_problem();
  EXPECT_TRUE(journal->problem().has_value());
  EXPECT_FALSE(journal->begin(sale("ch_2")).has_value());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{kDatabaseName}));
}

// A planted database whose schema is not the program's: refused at open
// before anything is written to it (its bytes unchanged), and kept aside as
// a damaged one; a newer program's is refused unwritten and left in place
// for that program.
TEST(JournalDatabase, ASchemaNotThisProgramsIsRefusedBeforeAnyWrite) {
  const fs::path kVersionOne = fs::path(JOURNAL_FIXTURE_DIR) / "sales-journal-v1.db";
  struct Case {
    const char* what;
    bool version_one;  // from the kept version-1 database, else from a new one
    const char* sql;
    bool kept_aside;
  };
  const Case cases[] = {
      {"version 1, a trigger that deletes every new row", true,
       "CREATE TRIGGER gone AFTER INSERT ON entries BEGIN"
       " DELETE FROM entries WHERE seq = new.seq; END",
       true},
      {"version 1, a trigger that ignores every update", true,
       "CREATE TRIGGER stuck BEFORE UPDATE ON entries BEGIN SELECT RAISE(IGNORE); END", true},
      {"version 2, a view", false, "CREATE VIEW seen AS SELECT id FROM entries", true},
      {"version 2, an unknown table", false, "CREATE TABLE extra (x)", true},
      {"version 2, an index changed", false,
       "DROP INDEX entries_open; CREATE INDEX entries_open ON entries (seq)", true},
      {"a newer version", false, "PRAGMA user_version=3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path file = dir.path() / kDatabaseName;
    if (c.version_one) {
      fs::copy_file(kVersionOne, file);
    } else {
      ASSERT_TRUE(SaleJournal::open(dir.path())->begin(sale("ch_1")).has_value());
    }
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      const std::string sql = std::string("PRAGMA journal_mode=DELETE; ") + c.sql;
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    ASSERT_EQ(names_in(dir.path()), (std::vector<std::string>{kDatabaseName}));
    const std::string planted = read_text(file);

    auto journal = SaleJournal::open(dir.path());
    const auto refused = journal->begin(sale("ch_new"));
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(journal->problem().has_value());
    if (!c.kept_aside) {
      EXPECT_TRUE(starts_with(refused.error(), lead_of(texts::kTooNew))) << refused.error();
      EXPECT_EQ(read_text(file), planted);
      continue;
    }
    EXPECT_TRUE(starts_with(journal->problem()->text, lead_of(texts::kCorrupt)))
        << journal->problem()->text;
    const fs::path aside = journal->problem()->set_aside_database;
    EXPECT_TRUE(starts_with(aside.filename().string(), std::string(kDatabaseName) + ".corrupt-"));
    EXPECT_EQ(read_text(aside), planted);  // nothing written to it
    // Acknowledged, a new journal begins beside it and keeps what it is given.
    journal->acknowledge_problem();
    const auto begun = journal->begin(sale("ch_new"));
    ASSERT_TRUE(begun.has_value()) << begun.error();
    const auto read = SaleJournal::open(dir.path())->find(begun->id);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->has_value());
    EXPECT_EQ(read_text(aside), planted);
  }
}

TEST(JournalDatabase, LockedByAnotherProcessAtStart) {
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      // Nothing can be read or written.
      {"held exclusively", "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                           " INSERT INTO meta VALUES ('held', '1');"},
      // Read, but not written.
      {"a write under way", "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('held', '1');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto earlier = SaleJournal::open(dir.path())->begin(sale("ch_1"));
    ASSERT_TRUE(earlier.has_value());

    OtherProcess other(dir.path() / kDatabaseName, c.sql);
    ASSERT_TRUE(other.ok());
    auto journal = SaleJournal::open(dir.path());
    const auto refused = journal->begin(sale("ch_2"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(starts_with(refused.error(), lead_of(texts::kLocked))) << refused.error();
    ASSERT_TRUE(journal->problem().has_value());
    EXPECT_EQ(journal->problem()->kind, SaleJournal::ProblemKind::Passing);
    EXPECT_TRUE(journal->problem()->held_elsewhere);
    EXPECT_FALSE(journal->problem()->acknowledge());

    other.release();
    // Free again: the earlier entry is there, the next one is written.
    const auto later = journal->begin(sale("ch_3"));
    ASSERT_TRUE(later.has_value()) << later.error();
    EXPECT_FALSE(journal->problem().has_value());
    const auto all = read_ok(SaleJournal::open(dir.path())->entries());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, earlier->id);
    EXPECT_EQ(all[1].id, later->id);
    EXPECT_EQ(named(dir.path(), std::string(kDatabaseName) + ".corrupt-").size(), 0u);
  }
}

// Runs `work` in a child process (its own limits, mounts and journal) and
// answers its report: lines of "key<TAB>value".
std::map<std::string, std::vector<std::string>> in_child(const std::function<std::string()>& work) {
  std::map<std::string, std::vector<std::string>> found;
  int report[2];
  if (::pipe(report) != 0) return found;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string text = work();
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) found["crashed"].push_back(text);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    found[line.substr(0, tab)].push_back(tab == std::string::npos ? "" : line.substr(tab + 1));
  }
  return found;
}

std::string first(std::map<std::string, std::vector<std::string>>& found, const std::string& key) {
  return found[key].empty() ? std::string("(none)") : found[key][0];
}

std::string kind_of(const std::optional<SaleJournal::Problem>& problem) {
  if (!problem) return "none";
  switch (problem->kind) {
    case SaleJournal::ProblemKind::Passing: return "passing";
    case SaleJournal::ProblemKind::OldJournal: return "old_journal";
    case SaleJournal::ProblemKind::Corrupt: return "corrupt";
    case SaleJournal::ProblemKind::Schema: return "schema";
  }
  return "?";
}

// How a child process runs out of room: a real small filesystem (tmpfs,
// in a mount namespace of its own, so it goes with the child; needs the
// right to mount, which root has) or a file size limit (anywhere: the
// system refuses the write the same way, but says EFBIG instead of ENOSPC,
// so the text is the general one).
struct Room {
  const char* what;
  bool (*limit)(const fs::path& dir);  // false: cannot be played here
  void (*lift)(const fs::path& dir);
  const core::Text* text;
};

const Room kRooms[] = {
    {"a full filesystem",
     [](const fs::path& dir) {
       return ::unshare(CLONE_NEWNS) == 0 &&
              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              ::mount("tarvo-full", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
     },
     [](const fs::path& dir) {
       // Room again: the filesystem grows.
       (void)::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, "size=64m");
     },
     &texts::kFull},
    {"a file size limit",
     [](const fs::path&) {
       ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
       const rlimit limited{256u << 10, RLIM_INFINITY};
       return ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
     },
     [](const fs::path&) {
       const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
       ::setrlimit(RLIMIT_FSIZE, &lifted);
     },
     &texts::kCannotWrite},
};

// The child's side: writes entries until the room runs out, then checks
// what a new start reads, lifts the limit and writes again. One report line
// per finding, "key<TAB>value".
std::string fill_the_disk(const Room& room, const fs::path& dir) {
  std::ostringstream out;
  if (!room.limit(dir)) return "skip\t" + std::string(std::strerror(errno)) + "\n";
  auto journal = SaleJournal::open(dir);
  for (int i = 0; i < 2000; ++i) {
    Entry e = sale("ch_" + std::to_string(i));
    e.note = std::string(900, 'f');
    const auto begun = journal->begin(e);
    if (!begun) {
      out << "failed\t" << begun.error() << "\n";
      break;
    }
    out << "committed\t" << begun->id << "\n";
  }
  out << "problem\t" << (journal->problem() ? journal->problem()->text : "") << "\n";
  // What a start on the full disk reads.
  auto reopened = SaleJournal::open(dir);
  for (const Entry& e : read_ok(reopened->entries())) out << "read\t" << e.id << "\n";
  out << "reopened problem\t" << (reopened->problem() ? reopened->problem()->text : "") << "\n";
  room.lift(dir);
  const auto after = journal->begin(sale("ch_after"));
  out << "after\t" << (after ? after->id : after.error()) << "\n";
  out << "problem after\t" << (journal->problem() ? journal->problem()->text : "") << "\n";
  return out.str();
}

// Plays `room` in a child process; what the child found, by key. "skip"
// when the room cannot be played here, with the system's reason.
std::map<std::string, std::vector<std::string>> run_out_of(const Room& room, const fs::path& dir) {
  std::map<std::string, std::vector<std::string>> found;
  int report[2];
  if (::pipe(report) != 0) return {{"broken", {std::strerror(errno)}}};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string text = fill_the_disk(room, dir);
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return {{"broken", {"the child did not end: " + text}}};
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    found[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  found["report"].push_back(text);
  return found;
}

class DiskFull : public ::testing::TestWithParam<int> {};

// The room runs out in the middle of the writes: the write that found no
// room is refused with its text, every committed entry reads back, and once
// there is room again the next write works.
TEST_P(DiskFull, DuringAWrite) {
  const Room& room = kRooms[GetParam()];
  TempDir dir;
  auto found = run_out_of(room, dir.path());
  ASSERT_EQ(found.count("broken"), 0u) << found["broken"][0];
  if (found.count("skip"))
    GTEST_SKIP() << room.what << " cannot be played here: " << found["skip"][0];
  const auto one = [&](const std::string& key) {
    return found[key].empty() ? std::string() : found[key][0];
  };
  const std::string failed = one("failed");
  ASSERT_FALSE(failed.empty()) << "the room never ran out\n" << one("report");
  EXPECT_TRUE(starts_with(failed, lead_of(*room.text))) << failed;
  EXPECT_EQ(one("problem"), failed);
  ASSERT_FALSE(found["committed"].empty());
  // Every committed entry reads back on the full disk, no problem there.
  EXPECT_EQ(found["read"], found["committed"]);
  EXPECT_EQ(one("reopened problem"), "");
  // Room again: the next write works and the problem ends.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(one("after")[0]))) << one("after");
  EXPECT_EQ(one("problem after"), "");
}

// 0: a real full file system (a small tmpfs: needs the right to mount);
// 1: a file size limit (anywhere).
INSTANTIATE_TEST_SUITE_P(JournalDatabase, DiskFull, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("FullFileSystem")
                                                  : std::string("FileSizeLimit");
                         });

// An old journal that does not read as a whole never hides the open entries
// that can be read from it: the problem lists them (oldest first) and says
// how many items could not be read; the file is left as it was.
TEST(JournalImport, AnUnreadableOldJournalNeverHidesItsOpenEntries) {
  std::vector<Entry> four = {sale("ch_a"), sale("ch_b"), sale("ch_c"), sale("ch_d")};
  for (std::size_t i = 0; i < four.size(); ++i) four[i].id = "100-" + std::to_string(i);
  four[1].status = Status::Recorded;
  four[2].status = Status::Approved;
  const std::string whole = old_file::text(four);
  const std::string last_id = "\"100-3\"";
  const auto cut_in_last = whole.substr(0, whole.find(last_id) + last_id.size());
  std::string wrong_type = whole;
  wrong_type.replace(wrong_type.find("\"ch_a\""), 6, "12345");
  std::string twice = whole;
  twice.replace(twice.find("\"100-2\""), 7, "\"100-0\"");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> open;  // the charges listed
    int unread;
  };
  const Case cases[] = {
      {"cut short in its last entry", cut_in_last, {"ch_a", "ch_c"}, 1},
      {"one entry of the wrong shape", wrong_type, {"ch_c", "ch_d"}, 1},
      {"two entries of one id", twice, {"ch_a", "ch_c", "ch_d"}, 0},
      {"not JSON at all", "garbage", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_text(dir.path() / kFileName, c.text);
    auto journal = SaleJournal::open(dir.path());
    const auto problem = journal->problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(kind_of(problem), "old_journal");
    EXPECT_TRUE(problem->acknowledge());
    std::vector<std::string> listed;
    for (const Entry& e : problem->set_aside_open) listed.push_back(e.charge_id);
    EXPECT_EQ(listed, c.open);
    EXPECT_EQ(problem->set_aside_unread, c.unread);
    EXPECT_EQ(problem->text.find(kFileName), std::string::npos) << problem->text;
    EXPECT_EQ(read_text(dir.path() / kFileName), c.text);
  }
}

// A write that fails during the move-in (here a file size limit: the system
// refuses the database's growth for real) is a fault of the database, not
// of the old journal: nothing is set aside, no acknowledgement is offered,
// the old file stays, and once the database can grow the move-in is tried
// again and brings every entry in.
TEST(JournalImport, AWriteFaultDuringTheMoveInSetsNothingAside) {
  std::vector<Entry> many;
  for (int i = 0; i < 1500; ++i) {
    Entry e = sale("ch_" + std::to_string(i));
    e.id = "200-" + std::to_string(i);
    e.note = std::string(900, 'o');
    many.push_back(e);
  }
  const std::string text = old_file::text(many);
  TempDir dir;
  write_text(dir.path() / kFileName, text);
  auto found = in_child([&] {
    std::ostringstream out;
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{256u << 10, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return "skip\t" + std::string(std::strerror(errno)) + "\n";
    auto journal = SaleJournal::open(dir.path());
    const auto problem = journal->problem();
    out << "kind\t" << kind_of(problem) << "\n";
    out << "acknowledge\t" << (problem && problem->acknowledge()) << "\n";
    out << "text\t" << (problem ? problem->text : "") << "\n";
    const auto refused = journal->begin(sale("ch_new"));
    out << "begin\t" << (refused ? "written" : "refused") << "\n";
    journal->acknowledge_problem();
    out << "after acknowledge\t" << kind_of(journal->problem()) << "\n";
    out << "old kept\t" << (read_text(dir.path() / kFileName) == text) << "\n";
    const rlimit lifted{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &lifted);
    const auto begun = journal->begin(sale("ch_new"));
    out << "lifted\t" << (begun ? "written" : begun.error()) << "\n";
    out << "lifted problem\t" << kind_of(journal->problem()) << "\n";
    const auto all = journal->entries();
    out << "entries\t" << (all ? std::to_string(all->size()) : all.error()) << "\n";
    return out.str();
  });
  if (!found["skip"].empty()) GTEST_SKIP() << "no file size limit here: " << found["skip"][0];
  ASSERT_TRUE(found["crashed"].empty()) << found["crashed"][0];
  EXPECT_EQ(first(found, "kind"), "passing") << first(found, "text");
  EXPECT_EQ(first(found, "acknowledge"), "0");
  EXPECT_FALSE(starts_with(first(found, "text"), lead_of(texts::kOldUnreadable)));
  EXPECT_EQ(first(found, "begin"), "refused");
  EXPECT_EQ(first(found, "after acknowledge"), "passing");
  EXPECT_EQ(first(found, "old kept"), "1");
  EXPECT_EQ(first(found, "lifted"), "written");
  EXPECT_EQ(first(found, "lifted problem"), "none");
  EXPECT_EQ(first(found, "entries"), std::to_string(many.size() + 1));
  EXPECT_FALSE(fs::exists(dir.path() / kFileName));
  EXPECT_EQ(named(dir.path(), std::string(kFileName) + ".imported-").size(), 1u);
}

// A damaged database whose move aside fails is reported and never written
// over. The move is made to fail for real: the data folder is a read-only
// bind mount of itself (in a mount namespace of the child's own, which root
// may make; a folder's permissions do not stop root). Nothing is offered to
// acknowledge while it stays; once the folder can be written the next call
// moves it aside, and only then is the acknowledgement offered.
TEST(JournalDatabase, ACorruptDatabaseThatCannotBeMovedAsideIsNeverWrittenOver) {
  const std::string damaged(8192, 'x');
  TempDir dir;
  write_text(dir.path() / kDatabaseName, damaged);
  constexpr std::int64_t kAt = 1'700'000'000'000;
  auto found = in_child([&] {
    std::ostringstream out;
    const char* where = dir.path().c_str();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(where, where, nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, where, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return "skip\t" + std::string(std::strerror(errno)) + "\n";
    auto journal = SaleJournal::open(dir.path(), [] { return kAt; });
    const auto refused = journal->begin(sale("ch_1"));
    out << "begin\t" << (refused ? "written" : refused.error()) << "\n";
    auto problem = journal->problem();
    out << "kind\t" << kind_of(problem) << "\n";
    out << "acknowledge\t" << (problem && problem->acknowledge()) << "\n";
    out << "set aside\t" << (problem ? problem->set_aside_database.string() : "") << "\n";
    journal->acknowledge_problem();  // nothing to acknowledge: it stays
    out << "after acknowledge\t" << kind_of(journal->problem()) << "\n";
    const auto again = journal->begin(sale("ch_1"));
    out << "again\t" << (again ? "written" : "refused") << "\n";
    out << "unchanged\t" << (read_text(dir.path() / kDatabaseName) == damaged) << "\n";
    for (const std::string& name : names_in(dir.path())) out << "name\t" << name << "\n";
    // The folder can be written again.
    if (::umount2(where, MNT_DETACH) != 0) return out.str() + "lift\t" + std::strerror(errno) + "\n";
    const auto moving = journal->begin(sale("ch_1"));
    out << "moving\t" << (moving ? "written" : "refused") << "\n";
    problem = journal->problem();
    out << "moved kind\t" << kind_of(problem) << "\n";
    out << "moved acknowledge\t" << (problem && problem->acknowledge()) << "\n";
    out << "moved to\t" << (problem ? problem->set_aside_database.filename().string() : "") << "\n";
    journal->acknowledge_problem();
    const auto fresh = journal->begin(sale("ch_1"));
    out << "fresh\t" << (fresh ? "written" : fresh.error()) << "\n";
    return out.str();
  });
  if (!found["skip"].empty()) GTEST_SKIP() << "no read-only bind mount here: " << found["skip"][0];
  ASSERT_TRUE(found["crashed"].empty()) << found["crashed"][0];
  EXPECT_TRUE(starts_with(first(found, "begin"), lead_of(texts::kCorruptUnmoved)))
      << first(found, "begin");
  EXPECT_EQ(first(found, "kind"), "corrupt");
  EXPECT_EQ(first(found, "acknowledge"), "0");
  EXPECT_EQ(first(found, "set aside"), "");
  EXPECT_EQ(first(found, "after acknowledge"), "corrupt");
  EXPECT_EQ(first(found, "again"), "refused");
  EXPECT_EQ(first(found, "unchanged"), "1");
  EXPECT_EQ(found["name"], (std::vector<std::string>{kDatabaseName}));
  EXPECT_EQ(first(found, "lift"), "(none)");
  EXPECT_EQ(first(found, "moving"), "refused");
  EXPECT_EQ(first(found, "moved kind"), "corrupt");
  EXPECT_EQ(first(found, "moved acknowledge"), "1");
  const std::string aside = std::string(kDatabaseName) + ".corrupt-" + std::to_string(kAt);
  EXPECT_EQ(first(found, "moved to"), aside);
  EXPECT_EQ(first(found, "fresh"), "written");
  EXPECT_EQ(read_text(dir.path() / aside), damaged);  // kept, byte for byte
}

// A passing problem is tried again at each call and ends with the call
// that works: a read ends a problem a read met; a write's problem needs a
// write (a read proves nothing about writing). Never offered to acknowledge.
TEST(JournalDatabase, APassingProblemEndsWithTheCallThatWorks) {
  TempDir dir;
  ASSERT_TRUE(SaleJournal::open(dir.path())->begin(sale("ch_1")).has_value());
  {
    OtherProcess other(dir.path() / kDatabaseName,
                       "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                       " INSERT INTO meta VALUES ('held', '1');");
    ASSERT_TRUE(other.ok());
    auto journal = SaleJournal::open(dir.path());
    ASSERT_FALSE(journal->entries().has_value());
    const auto problem = journal->problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(kind_of(problem), "passing");
    EXPECT_TRUE(problem->held_elsewhere);
    EXPECT_FALSE(problem->acknowledge());
    journal->acknowledge_problem();
    EXPECT_EQ(kind_of(journal->problem()), "passing");
    other.release();
    EXPECT_EQ(read_ok(journal->entries()).size(), 1u);
    EXPECT_FALSE(journal->problem().has_value());
  }
  {
    auto journal = SaleJournal::open(dir.path());
    EXPECT_EQ(read_ok(journal->entries()).size(), 1u);
    OtherProcess other(dir.path() / kDatabaseName,
                       "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('held', '1');");
    ASSERT_TRUE(other.ok());
    ASSERT_FALSE(journal->begin(sale("ch_2")).has_value());
    EXPECT_EQ(kind_of(journal->problem()), "passing");
    EXPECT_EQ(read_ok(journal->entries()).size(), 1u);  // reads go on
    EXPECT_EQ(kind_of(journal->problem()), "passing");  // the write's problem stays
    other.release();
    ASSERT_TRUE(journal->begin(sale("ch_2")).has_value());
    EXPECT_FALSE(journal->problem().has_value());
  }
}

}  // namespace
}  // namespace journal
