// The sale journal's store: what it keeps and hands back, in which order,
// for how long, with which access, and what it does when a write fails.
#include "journal/sale_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "base/utf8.hpp"
#include "journal/journal_texts.hpp"
#include "journal_test_support.hpp"
#include "journal_reads.hpp"

namespace journal {
namespace {

using namespace journal::test;

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

TEST(SaleJournal, RoundTripThroughTheStore) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  EXPECT_TRUE(read_ok(journal->entries()).empty());
  EXPECT_FALSE(fs::exists(journal->path()));  // nothing written before the first entry
  EXPECT_EQ(journal->path(), dir.path() / kDatabaseName);

  const std::int64_t before = now_ms();
  auto first = journal->begin(sale("ch_1"));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, Status::Asked);
  EXPECT_GE(first->started_at, before);
  EXPECT_FALSE(first->id.empty());
  // begin is committed before it returns: another process reads it.
  EXPECT_EQ(dumps(read_ok(SaleJournal::open(dir.path())->entries())), dumps({*first}));

  auto second = journal->begin(sale("ch_2", 500));
  auto third = journal->begin(sale("ch_1", 700));
  ASSERT_TRUE(second && third);
  EXPECT_NE(second->id, third->id);
  ASSERT_TRUE(journal->update(first->id, [](Entry& e) {
    e.status = Status::NoSale;
    e.answered_at = now_ms();
    e.note = "SALDO INSUFICIENTE — recusada";
  }));
  ASSERT_TRUE(journal->update(third->id, [](Entry& e) {
    e.status = Status::Approved;
    e.result = {{"transaction_code", "TX-3"}, {"message", "TRANSAÇÃO APROVADA"}};
    e.answered_at = now_ms();
  }));
  auto refunded = journal->begin(refund("ch_2", "TX-2"));
  ASSERT_TRUE(refunded.has_value());
  EXPECT_EQ(journal->update("no-such-id", [](Entry&) {}).error(), "no journal entry no-such-id");

  // Newest entry of the kind for the charge.
  EXPECT_EQ(found(journal->latest("ch_1", Kind::Sale)).id, third->id);
  EXPECT_EQ(found(journal->latest("ch_1", Kind::Sale)).transaction_code(), "TX-3");
  EXPECT_EQ(found(journal->latest("ch_2", Kind::Refund)).id, refunded->id);
  EXPECT_FALSE(read_ok(journal->latest("ch_1", Kind::Refund)).has_value());
  EXPECT_FALSE(read_ok(journal->latest("ch_9", Kind::Sale)).has_value());
  // A refund without its own code answers with the charge id.
  EXPECT_EQ(refunded->transaction_code(), "ch_2");
  // Whom a code belongs to: the sale of the code and the refunds of that sale.
  const auto owners = [&](const std::string& code) {
    std::vector<std::string> ids;
    for (const Entry& e : read_ok(journal->with_code(code))) ids.push_back(e.id);
    return ids;
  };
  EXPECT_EQ(owners("TX-3"), std::vector<std::string>{third->id});
  EXPECT_EQ(owners("TX-2"), std::vector<std::string>{refunded->id});
  EXPECT_TRUE(owners("TX-9").empty());
  EXPECT_TRUE(owners("").empty());

  // Asked: ch_2's sale and its refund; approved: ch_1's second sale.
  Counts counts = read_ok(journal->counts());
  EXPECT_EQ(counts.awaiting_recording, 1);
  EXPECT_EQ(counts.in_doubt, 2);
  counts = read_ok(journal->counts(refunded->id));  // the live operation's entry is not in doubt
  EXPECT_EQ(counts.in_doubt, 1);
  std::vector<std::string> open_ids;
  for (const Entry& e : read_ok(journal->open_entries())) open_ids.push_back(e.id);
  EXPECT_EQ(open_ids, (std::vector<std::string>{second->id, third->id, refunded->id}));

  // A new process reads exactly what this one kept, in order.
  const auto reopened = SaleJournal::open(dir.path());
  EXPECT_EQ(dumps(read_ok(reopened->entries())), dumps(read_ok(journal->entries())));
  EXPECT_EQ(found(reopened->find(third->id)).result["message"], "TRANSAÇÃO APROVADA");
  EXPECT_EQ(found(reopened->find(first->id)).status, Status::NoSale);
  EXPECT_FALSE(read_ok(reopened->find("no-such-id")).has_value());
  EXPECT_EQ(read_ok(reopened->counts()).in_doubt, 2);
  // Ids stay unique across processes.
  auto later = reopened->begin(sale("ch_3"));
  ASSERT_TRUE(later.has_value());
  std::set<std::string> ids;
  for (const Entry& e : read_ok(reopened->entries())) ids.insert(e.id);
  EXPECT_EQ(ids.size(), read_ok(reopened->entries()).size());
  EXPECT_FALSE(reopened->problem().has_value());
}

TEST(SaleJournal, EveryMemberSurvivesTheStore) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  auto begun = journal->begin(sale("ch_1"));
  auto bare = journal->begin(refund("ch_2", "TX-9"));
  ASSERT_TRUE(begun && bare);
  ASSERT_TRUE(journal->update(begun->id, [](Entry& e) {
    e.status = Status::Recorded;
    e.answered_at = 1765000000123;
    e.recovered = true;
    e.result = {{"transaction_code", "TX-1"}, {"nested", {{"a", 1}, {"b", {1, 2}}}}};
    e.note = "nota com acento — e aspas \" e '; DROP TABLE entries; --";
    e.predecessor = "";  // the terminal had none: not the same as unknown
    e.resolved_by = "Maria Souza";
    e.resolved_at = 1765000000999;
    e.record_attempts = 3;
    e.next_record_at = 1765000060000;
    e.installments = 12;
    e.method = "voucher";
  }));
  const auto reopened = SaleJournal::open(dir.path());
  EXPECT_EQ(dumps(read_ok(reopened->entries())), dumps(read_ok(journal->entries())));
  const Entry kept = found(reopened->find(begun->id));
  ASSERT_TRUE(kept.predecessor.has_value());
  EXPECT_EQ(*kept.predecessor, "");
  EXPECT_EQ(kept.note, "nota com acento — e aspas \" e '; DROP TABLE entries; --");
  EXPECT_FALSE(found(reopened->find(bare->id)).predecessor.has_value());
  EXPECT_EQ(read_ok(reopened->entries()).size(), 2u);
}

TEST(SaleJournal, IdsStayUniqueWhenTheClockStepsBack) {
  TempDir dir;
  std::int64_t clock = 1765000000000;
  const auto at = [&] { return clock; };
  std::set<std::string> ids;
  for (int start = 0; start < 3; ++start) {
    // Each start a new process; the clock stands still, then goes back.
    auto journal = SaleJournal::open(dir.path(), at);
    for (int i = 0; i < 3; ++i) {
      auto e = journal->begin(sale("ch_" + std::to_string(start) + std::to_string(i)));
      ASSERT_TRUE(e.has_value()) << e.error();
      EXPECT_TRUE(ids.insert(e->id).second) << e->id;
    }
    clock -= 60'000;
  }
  const auto all = read_ok(SaleJournal::open(dir.path())->entries());
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(all.front().charge_id, "ch_00");  // the order they were begun, not their times
  EXPECT_EQ(all.back().charge_id, "ch_22");
}

TEST(SaleJournal, FilesAreOwnerOnly) {
  TempDir dir;
  const mode_t old_mask = ::umask(0);  // even where the folder's default lets all read
  auto journal = SaleJournal::open(dir.path() / "data");  // made on the first write
  const bool begun = journal->begin(sale("ch_1")).has_value();
  ::umask(old_mask);
  ASSERT_TRUE(begun);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    struct stat info {};
    ASSERT_EQ(::stat((journal->path().string() + suffix).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(SaleJournal, ClosedEntriesAreKeptForTheirTimeOpenOnesForever) {
  TempDir dir;
  const std::int64_t day0 = 1765000000000;
  std::int64_t clock = day0;
  auto journal = SaleJournal::open(dir.path(), [&] { return clock; });
  const auto close = [&](const std::string& id, Status status) {
    ASSERT_TRUE(journal->update(id, [&](Entry& e) { e.status = status; }));
  };
  const auto old_recorded = journal->begin(sale("ch_old_recorded"));
  const auto old_declined = journal->begin(sale("ch_old_declined"));
  const auto old_doubt = journal->begin(sale("ch_old_doubt"));
  const auto old_waiting = journal->begin(sale("ch_old_waiting"));
  ASSERT_TRUE(old_recorded && old_declined && old_doubt && old_waiting);
  close(old_recorded->id, Status::Recorded);
  close(old_declined->id, Status::NoSale);
  close(old_waiting->id, Status::Approved);
  clock = day0 + 60 * kDayMs;
  const auto recent = journal->begin(sale("ch_recent"));
  ASSERT_TRUE(recent.has_value());
  close(recent->id, Status::Recorded);

  // Just inside the time: nothing goes.
  clock = day0 + kClosedKeptForMs;
  ASSERT_TRUE(journal->begin(sale("ch_inside")).has_value());
  EXPECT_EQ(read_ok(journal->entries()).size(), 6u);
  // Past it by the clock, not yet by the newest entry (ch_inside): nothing
  // goes; past it by both, the old closed ones go, the open ones stay
  // however old.
  clock = day0 + kClosedKeptForMs + 1;
  ASSERT_TRUE(journal->begin(sale("ch_past")).has_value());
  EXPECT_EQ(read_ok(journal->entries()).size(), 7u);
  ASSERT_TRUE(journal->begin(sale("ch_later")).has_value());
  std::vector<std::string> charges;
  for (const Entry& e : read_ok(SaleJournal::open(dir.path())->entries())) charges.push_back(e.charge_id);
  EXPECT_EQ(charges, (std::vector<std::string>{"ch_old_doubt", "ch_old_waiting", "ch_recent",
                                               "ch_inside", "ch_past", "ch_later"}));

  // The day's entries and every open one, newest first.
  std::vector<std::string> today;
  for (const Entry& e : read_ok(journal->since(day0 + 60 * kDayMs))) today.push_back(e.charge_id);
  EXPECT_EQ(today, (std::vector<std::string>{"ch_later", "ch_past", "ch_inside", "ch_recent",
                                             "ch_old_waiting", "ch_old_doubt"}));
  today.clear();
  for (const Entry& e : read_ok(journal->since(day0 + kClosedKeptForMs + 1))) today.push_back(e.charge_id);
  EXPECT_EQ(today, (std::vector<std::string>{"ch_later", "ch_past", "ch_inside",
                                             "ch_old_waiting", "ch_old_doubt"}));
}

TEST(SaleJournal, AClockSetAYearAheadAndBackErasesNothing) {
  TempDir dir;
  const std::int64_t day0 = 1765000000000;
  std::int64_t clock = day0;
  auto journal = SaleJournal::open(dir.path(), [&] { return clock; });
  for (const char* charge : {"ch_1", "ch_2", "ch_3"}) {
    const auto begun = journal->begin(sale(charge));
    ASSERT_TRUE(begun.has_value()) << begun.error();
    ASSERT_TRUE(journal->update(begun->id, [](Entry& e) { e.status = Status::Recorded; }));
    clock += kDayMs;
  }
  clock = day0 + 365 * kDayMs;  // set a year ahead, for one sale
  ASSERT_TRUE(journal->begin(sale("ch_ahead")).has_value());
  EXPECT_EQ(read_ok(journal->entries()).size(), 4u);
  clock = day0 + 3 * kDayMs;  // and back
  ASSERT_TRUE(journal->begin(sale("ch_back")).has_value());
  EXPECT_EQ(read_ok(SaleJournal::open(dir.path())->entries()).size(), 5u);
}

TEST(SaleJournal, ANoteIsClippedOnACharacterBoundary) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  struct Case {
    const char* what;
    std::string note;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const Case cases[] = {
      {"short", "Falha de comunicação"},
      {"exactly the limit", std::string(kNoteLimit, 'a')},
      {"a character across the limit", std::string(kNoteLimit - 1, 'a') + euro + "tail"},
      {"many characters", [&] {
         std::string s;
         while (s.size() < 5 * kNoteLimit) s += euro + "ç";
         return s;
       }()},
      {"ill-formed bytes", std::string(kNoteLimit - 1, 'a') + "\xE2\x82" + "zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry e = sale("ch_note");
    e.note = c.note;
    auto begun = journal->begin(e);
    ASSERT_TRUE(begun.has_value());
    ASSERT_TRUE(journal->update(begun->id, [&](Entry& x) { x.note = c.note + c.note; }));
    const std::string doubled = c.note + c.note;
    const std::string kept = found(SaleJournal::open(dir.path())->find(begun->id)).note;
    if (doubled.size() <= kNoteLimit) {
      EXPECT_EQ(kept, doubled);
      continue;
    }
    // Cut before a character, never inside one, and marked as cut.
    EXPECT_LE(kept.size(), kNoteLimit);
    EXPECT_TRUE(base::is_valid_utf8(kept));
    ASSERT_TRUE(kept.ends_with(base::kClipMark));
    const std::string body = kept.substr(0, kept.size() - base::kClipMark.size());
    EXPECT_GT(body.size(), kNoteLimit - base::kClipMark.size() - 4);  // at most one character less
    EXPECT_TRUE(base::utf8_sanitize(doubled).starts_with(body));
  }
}

TEST(SaleJournal, AChangeThatCannotBeWrittenIsKeptForTheNextWrite) {
  TempDir dir;
  // A file where the data folder should be: nothing can be written under it.
  write_text(dir.path() / "blocked", "not a folder");
  auto blocked = SaleJournal::open(dir.path() / "blocked");
  const auto refused = blocked->begin(sale("ch_1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_TRUE(read_ok(blocked->entries()).empty());  // nothing kept: the terminal is never asked
  EXPECT_FALSE(read_ok(blocked->latest("ch_1", Kind::Sale)).has_value());
  EXPECT_TRUE(blocked->problem().has_value());

  // Written once, then another program holds the write lock.
  auto journal = SaleJournal::open(dir.path() / "data");
  const auto kept = journal->begin(sale("ch_1"));
  ASSERT_TRUE(kept.has_value());
  OtherProcess holder(journal->path(), "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('held', '1');");
  ASSERT_TRUE(holder.ok());
  const auto second = journal->begin(sale("ch_2"));
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(starts_with(second.error(), lead_of(texts::kLocked))) << second.error();
  EXPECT_EQ(read_ok(journal->entries()).size(), 1u);
  // An update that cannot be written holds in memory...
  const auto failed = journal->update(kept->id, [](Entry& e) { e.status = Status::Approved; });
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(found(journal->find(kept->id)).status, Status::Approved);
  EXPECT_EQ(read_ok(journal->counts()).awaiting_recording, 1);
  ASSERT_TRUE(journal->problem().has_value());
  EXPECT_TRUE(starts_with(journal->problem()->text, lead_of(texts::kLocked)));
  journal->acknowledge_problem();  // does not make a locked database writable
  EXPECT_TRUE(journal->problem().has_value());
  EXPECT_EQ(found(SaleJournal::open(dir.path() / "data")->find(kept->id)).status, Status::Asked);

  // ...and the next write that succeeds carries it; the problem ends.
  holder.release();
  ASSERT_TRUE(journal->update(kept->id, [](Entry& e) { e.note = "again"; }));
  EXPECT_FALSE(journal->problem().has_value());
  const auto on_disk = read_ok(SaleJournal::open(dir.path() / "data")->entries());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk.front().status, Status::Approved);
  EXPECT_EQ(on_disk.front().note, "again");
}

// The import reads back every member earlier versions wrote, for both kinds,
// and refuses a file that is not that shape.
TEST(SaleJournal, TheImportReadsTheOldFileAsEarlierVersionsWroteIt) {
  Entry s = sale("ch_1");
  s.id = "1";
  s.status = Status::Approved;
  s.result = {{"transaction_code", "TX-1"}};
  s.predecessor = "0";
  s.resolved_by = "operator";
  s.resolved_at = 5;
  s.label = "Mesa 4";
  s.terminal_reference = "REF1";
  s.terminal_connection = "c1";
  Entry r = refund("ch_1", "TX-1");
  r.id = "2";
  const auto read = parse(old_file::text({s, r}));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(dumps(*read), dumps({s, r}));

  for (const char* bad : {"", "[]", R"({"version":2,"entries":[]})", R"({"version":1})",
                          R"({"version":1,"entries":[{"id":"1","kind":"sale"}]})",
                          R"({"version":1,"entries":[{"id":"1","kind":"gift","charge_id":"c","status":"asked"}]})"})
    EXPECT_FALSE(parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace journal
