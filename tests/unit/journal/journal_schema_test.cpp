// The journal's schema: a version-1 database kept from an earlier build moves
// to version 2 in place, the settle's keyed look-ups answer what the rules
// read from the whole list, and every query reaches its rows by index.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "journal/journal_db.hpp"
#include "journal/reconcile.hpp"
#include "journal/sale_journal.hpp"
#include "journal_reads.hpp"
#include "journal_test_support.hpp"

namespace journal {
namespace {

using namespace journal::test;

// Written by the build before version 2 (six entries: recorded with every
// member set, awaiting recording, declined, in doubt, a refund in doubt, and
// one without a predecessor), with the entries it held in the old file's
// format beside it.
const fs::path kVersionOne = fs::path(JOURNAL_FIXTURE_DIR) / "sales-journal-v1.db";

std::int64_t user_version(const fs::path& file) {
  sqlite3* db = nullptr;
  std::int64_t version = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      version = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return version;
}

TEST(JournalSchema, AVersionOneDatabaseMovesToVersionTwoInPlace) {
  TempDir dir;
  const fs::path file = dir.path() / kDatabaseName;
  fs::copy_file(kVersionOne, file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(user_version(file), 1);
  const auto expected = parse(read_text(fs::path(kVersionOne) += ".entries.json"));
  ASSERT_TRUE(expected.has_value());

  auto journal = SaleJournal::open(dir.path());
  // Every member of every entry survives.
  EXPECT_EQ(dumps(read_ok(journal->entries())), dumps(*expected));
  EXPECT_FALSE(journal->problem().has_value());
  EXPECT_EQ(user_version(file), kSchemaVersion);
  // Open entries stay open: the ones in doubt and the one awaiting recording.
  std::vector<std::string> open;
  for (const Entry& e : read_ok(journal->open_entries())) open.push_back(e.charge_id);
  EXPECT_EQ(open, (std::vector<std::string>{"ch_waiting", "ch_doubt", "ch_recorded", "ch_old"}));
  const Counts counts = read_ok(journal->counts());
  EXPECT_EQ(counts.in_doubt, 3);
  EXPECT_EQ(counts.awaiting_recording, 1);
  // An entry of version 1 is judged by the reference its user reference gives.
  const Entry declined = found(journal->latest("ch_declined", Kind::Sale));
  EXPECT_EQ(declined.terminal_reference, "");
  EXPECT_EQ(terminal_reference_of(declined), "CAFÉ-01");

  // The new members are kept from now on.
  Entry next = sale("ch_new");
  next.user_reference = "AÇÚCAR-DOCE-12";
  next.label = "Bolo de fubá";
  next.terminal_connection = "conn-7";
  const auto begun = journal->begin(next);
  ASSERT_TRUE(begun.has_value()) << begun.error();
  const Entry kept = found(SaleJournal::open(dir.path())->find(begun->id));
  EXPECT_EQ(kept.terminal_reference, "AÇÚCAR-DOC");
  EXPECT_EQ(kept.label, "Bolo de fubá");
  EXPECT_EQ(kept.terminal_connection, "conn-7");
  EXPECT_EQ(read_ok(SaleJournal::open(dir.path())->entries()).size(), expected->size() + 1);
}

// The keyed look-ups the settle makes answer what the rules read from the
// whole list, for every entry and every code the journal holds.
TEST(JournalSchema, TheSettlesLookUpsAnswerAsTheWholeList) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  const std::vector<std::optional<std::string>> predecessors = {
      std::nullopt, "", "T1", "T1", "T2", std::nullopt, "T3", ""};
  std::vector<std::string> codes = {"", "T0"};
  for (std::size_t i = 0; i < predecessors.size(); ++i) {
    Entry e = sale("ch_" + std::to_string(i));
    e.predecessor = predecessors[i];
    const auto begun = journal->begin(e);
    ASSERT_TRUE(begun.has_value()) << begun.error();
    const std::string code = "T" + std::to_string(i + 1);
    codes.push_back(code);
    if (i % 3 == 2) continue;  // left in doubt
    ASSERT_TRUE(journal->update(begun->id, [&](Entry& x) {
      x.status = i % 2 ? Status::Recorded : Status::Approved;
      x.result = {{"transaction_code", code}};
    }));
  }
  ASSERT_TRUE(journal->begin(refund("ch_1", "T2")).has_value());
  const std::vector<Entry> all = read_ok(journal->entries());
  const ListHistory list(all);
  for (const Entry& e : all) {
    for (const std::string& code : codes) {
      SCOPED_TRACE(e.charge_id + " " + code);
      EXPECT_EQ(read_ok(journal->kept_before(e.id, code)), read_ok(list.kept_before(e.id, code)));
      EXPECT_EQ(read_ok(journal->later_kept_other(e.id, code)),
                read_ok(list.later_kept_other(e.id, code)));
      const auto by_index = read_ok(journal->owner_of(code, e.id));
      const auto by_list = read_ok(list.owner_of(code, e.id));
      ASSERT_EQ(by_index.has_value(), by_list.has_value());
      if (by_index) EXPECT_EQ(by_index->id, by_list->id);
      EXPECT_EQ(dumps(read_ok(journal->with_code(code))), dumps(read_ok(list.with_code(code))));
    }
  }
}

// SQLite's own plan for each of the journal's queries: none may read the
// whole entries table (a later edit that loses an index fails here). Run on
// a journal of a few thousand entries with ANALYZE, as a busy shop's would
// look to the planner.
TEST(JournalSchema, EveryQueryReachesItsRowsByIndex) {
  TempDir dir;
  {
    auto journal = SaleJournal::open(dir.path());
    ASSERT_TRUE(journal->begin(sale("ch_0")).has_value());
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / kDatabaseName).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                         " WHERE i < 3000) INSERT INTO entries (id, kind, status, charge_id,"
                         " org_id, mode, amount, user_reference, method, installments,"
                         " sale_code, started_at, answered_at, recovered, result, note,"
                         " predecessor, resolved_by, resolved_at, record_attempts,"
                         " next_record_at, transaction_code) SELECT 'e' || i, 'sale',"
                         " 'recorded', 'ch_' || i, 'org', 'dev', 100, 'R', 'credit', 1, '',"
                         " i * 1000, 0, 0, '{}', '', 'T' || (i - 1), '', 0, 0, 0, 'T' || i"
                         " FROM n; ANALYZE;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  // A scan of a partial index reads only its rows (the open ones, those
  // with a code): that is by index.
  std::vector<std::string> partial;
  {
    sqlite3_stmt* list = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT name FROM sqlite_schema WHERE type = 'index' AND"
                                 " sql LIKE '% WHERE %'",
                                 -1, &list, nullptr),
              SQLITE_OK);
    while (sqlite3_step(list) == SQLITE_ROW)
      partial.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
  }
  ASSERT_FALSE(partial.empty());
  const auto queries = JournalDb::queries();
  ASSERT_FALSE(queries.empty());
  for (const JournalDb::Query& q : queries) {
    SCOPED_TRACE(q.name);
    sqlite3_stmt* plan = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + q.sql).c_str(), -1, &plan, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string details;
    bool scans = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      details += detail + "\n";
      // "SCAN entries" (or "SCAN TABLE entries" in older SQLite), on the
      // table or a whole index: every row read.
      if (detail.rfind("SCAN entries", 0) != 0 && detail.rfind("SCAN TABLE entries", 0) != 0)
        continue;
      bool on_partial = false;
      for (const std::string& index : partial)
        if (detail.find("INDEX " + index) != std::string::npos) on_partial = true;
      if (!on_partial) scans = true;
    }
    sqlite3_finalize(plan);
    EXPECT_FALSE(details.empty());
    if (q.reads_all) continue;
    EXPECT_FALSE(scans) << q.sql << "\n" << details;
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace journal
