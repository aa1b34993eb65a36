// The sale journal's SQLite database through Windows' file calls: written,
// changed and read back, the old JSON journal moved in and kept, an
// unreadable one kept where it was, the database held by another program
// (sharing nothing) and a corrupt one set aside. Folder names outside ASCII
// check that every step keeps to the wide-character calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"
#include "win_test_support.hpp"
#include "../journal/journal_reads.hpp"
#include "journal/old_journal_file.hpp"

namespace {

using namespace wintest;
using journal::Entry;
using journal::Kind;
using journal::SaleJournal;
using journal::Status;

// Reads the whole file as raw bytes so a kept or set-aside file can be compared with the exact
// text written; the extra parentheses keep the first iterator from parsing as a declaration. A
// file that can't be opened reads as an empty string.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names only, as wide strings, so names outside ASCII compare without any conversion.
std::vector<std::wstring> names_in(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().wstring());
  return names;
}

// Every field but the charge id is fixed, so entries differ only by charge; id and start time are
// left for the journal to fill.
Entry sale(const std::string& charge) {
  Entry e;
  e.kind = Kind::Sale;
  e.charge_id = charge;
  e.org_id = "org_demo";
  e.mode = "dev";
  e.amount = 1990;
  e.user_reference = "PEDIDO-42";
  e.method = "credit";
  return e;
}

// Entries are compared through the old JSON writer's text, so a whole entry is checked at once and
// a failed comparison prints readable text.
std::vector<std::string> dumps(const std::vector<Entry>& entries) {
  return journal::old_file::dumps(entries);
}

// rfind from position 0 can only match at the very start.
bool starts_with(const std::wstring& text, const std::wstring& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The names in `dir` but the database's own (-wal and -shm come and go).
std::vector<std::wstring> others_in(const fs::path& dir) {
  std::vector<std::wstring> out;
  // Kept when the name doesn't start with sales-journal.db, or starts with sales-journal.db. with
  // a dot: sales-journal.db.corrupt-… is listed, while sales-journal.db and sales-journal.db-wal
  // are not.
  for (const std::wstring& name : names_in(dir))
    if (!starts_with(name, L"sales-journal.db") || starts_with(name, L"sales-journal.db."))
      out.push_back(name);
  return out;
}

TEST(WinJournal, WrittenChangedAndReadBack) {
  TempDir tmp(L"tarvo-journal");
  // ç, ã and the euro sign in the folder name make every file step fail unless it uses
  // wide-character paths.
  const fs::path data = tmp.path() / L"Dados de Aplica\u00e7\u00e3o \u20ac";
  auto journal = SaleJournal::open(data);
  const auto begun = journal->begin(sale("ch_1"));
  ASSERT_TRUE(begun.has_value()) << begun.error();
  ASSERT_TRUE(fs::exists(data / journal::kDatabaseName));
  // A second, separate open reads the entry back, so begin wrote it to disk and not only to
  // memory.
  EXPECT_EQ(dumps(read_ok(SaleJournal::open(data)->entries())), dumps({*begun}));

  // Five updates of the same entry; a reopen must find the last one, round 4.
  for (int round = 0; round < 5; ++round) {
    const auto changed = journal->update(begun->id, [round](Entry& e) {
      e.status = Status::Approved;
      e.note = "tentativa " + std::to_string(round) + " — ação";
      e.result = {{"transaction_code", "TX-1"}};
    });
    ASSERT_TRUE(changed.has_value()) << changed.error();
  }
  ASSERT_TRUE(journal->begin(sale("ch_2")).has_value());
  const auto reopened = SaleJournal::open(data);
  EXPECT_EQ(dumps(read_ok(reopened->entries())), dumps(read_ok(journal->entries())));
  EXPECT_EQ(found(reopened->find(begun->id)).note, "tentativa 4 — ação");
  EXPECT_EQ(found(reopened->latest("ch_1", Kind::Sale)).transaction_code(), "TX-1");
  // Both entries count, including ch_1, which started exactly at the bound.
  EXPECT_EQ(read_ok(reopened->since(begun->started_at)).size(), 2u);
  EXPECT_FALSE(reopened->problem().has_value());
  // Only the database: no temporary file left behind.
  EXPECT_TRUE(others_in(data).empty());
}

TEST(WinJournal, AnOldJournalMovesInAndIsKept) {
  TempDir tmp(L"tarvo-journal");
  const fs::path data = tmp.path() / L"d\u00e1ta";
  fs::create_directories(data);
  Entry doubt = sale("ch_doubt");
  // Fixed ids, so the import must keep the ids the old file had rather than make new ones.
  doubt.id = "1765000000000-1";
  doubt.started_at = journal::now_ms();
  doubt.note = "A venda pode ter sido feita: consulte o terminal.";
  Entry waiting = sale("ch_waiting");
  waiting.id = "1765000000000-2";
  waiting.started_at = journal::now_ms();
  // One entry left at the default status and one approved with a transaction code; the counts
  // below expect one of each.
  waiting.status = Status::Approved;
  waiting.result = {{"transaction_code", "TX-2"}};
  const std::string old = journal::old_file::text({doubt, waiting});
  { std::ofstream(data / journal::kFileName, std::ios::binary) << old; }

  auto journal = SaleJournal::open(data);
  EXPECT_FALSE(journal->problem().has_value());
  EXPECT_EQ(dumps(read_ok(journal->entries())), dumps({doubt, waiting}));
  EXPECT_EQ(read_ok(journal->counts()).in_doubt, 1);
  EXPECT_EQ(read_ok(journal->counts()).awaiting_recording, 1);
  // Only one file besides the database is left: the old journal, renamed with the imported- prefix
  // and still byte for byte what was written.
  const auto kept = others_in(data);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(starts_with(kept[0], L"sales-journal.json.imported-"));
  EXPECT_EQ(read_all(data / kept[0]), old);
}

TEST(WinJournal, AnUnreadableOldJournalStopsTheMoneyUntilAcknowledged) {
  TempDir tmp(L"tarvo-journal");
  const fs::path data = tmp.path() / L"d\u00e1ta";
  fs::create_directories(data);
  // JSON cut off inside an entry, so it can't be parsed.
  const std::string garbage = "{\"version\":1,\"entries\":[{\"id\":";
  { std::ofstream(data / journal::kFileName, std::ios::binary) << garbage; }

  auto journal = SaleJournal::open(data);
  ASSERT_TRUE(journal->problem().has_value());
  // While the problem stands, begin refuses and the old file stays under its own name, unchanged.
  EXPECT_FALSE(journal->begin(sale("ch_1")).has_value());
  EXPECT_EQ(read_all(data / journal::kFileName), garbage);

  // Acknowledging lets sales start; the unreadable file is then found renamed with the unreadable-
  // prefix, unchanged, and the database holds only the new sale.
  journal->acknowledge_problem();
  ASSERT_TRUE(journal->begin(sale("ch_1")).has_value());
  const auto kept = others_in(data);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(starts_with(kept[0], L"sales-journal.json.unreadable-"));
  EXPECT_EQ(read_all(data / kept[0]), garbage);
  EXPECT_EQ(read_ok(SaleJournal::open(data)->entries()).size(), 1u);
}

// Another program holds the database open, sharing nothing, while the
// program starts: nothing is charged, and once it is free the earlier
// entries are there and the next one is written.
TEST(WinJournal, ADatabaseHeldByAnotherProgramStopsTheMoneyUntilFree) {
  TempDir tmp(L"tarvo-journal");
  const auto earlier = SaleJournal::open(tmp.path())->begin(sale("ch_1"));
  ASSERT_TRUE(earlier.has_value()) << earlier.error();
  const fs::path file = tmp.path() / journal::kDatabaseName;

  // Share mode 0 denies any other open of the file, for reading or writing, until the handle is
  // closed.
  HANDLE holder = CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto journal = SaleJournal::open(tmp.path());
  const auto refused = journal->begin(sale("ch_2"));
  // Read before the handle closes, while the file is still held.
  const bool stopped = journal->problem().has_value();
  CloseHandle(holder);
  EXPECT_FALSE(refused.has_value());
  EXPECT_TRUE(stopped);

  // The same journal object, not reopened: once the file is free, begin succeeds and the problem
  // clears without acknowledge_problem.
  const auto later = journal->begin(sale("ch_3"));
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_FALSE(journal->problem().has_value());
  const auto on_disk = read_ok(SaleJournal::open(tmp.path())->entries());
  // Only ch_1 and ch_3; the refused ch_2 left nothing on disk.
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0].id, earlier->id);
  EXPECT_EQ(on_disk[1].id, later->id);
  EXPECT_TRUE(others_in(tmp.path()).empty());
}

TEST(WinJournal, ACorruptDatabaseIsSetAside) {
  TempDir tmp(L"tarvo-journal");
  const fs::path data = tmp.path() / L"d\u00e1ta";
  fs::create_directories(data);
  // 8192 bytes that are no database at all.
  const std::string garbage(8192, 'x');
  { std::ofstream(data / journal::kDatabaseName, std::ios::binary) << garbage; }

  auto journal = SaleJournal::open(data);
  EXPECT_FALSE(journal->begin(sale("ch_1")).has_value());
  ASSERT_TRUE(journal->problem().has_value());
  EXPECT_TRUE(journal->problem()->acknowledge());
  // The corrupt file is moved rather than deleted: its new name starts with
  // sales-journal.db.corrupt- and it keeps every byte.
  const fs::path aside = journal->problem()->set_aside_database;
  EXPECT_TRUE(starts_with(aside.filename().wstring(), L"sales-journal.db.corrupt-"));
  EXPECT_EQ(read_all(aside), garbage);

  journal->acknowledge_problem();
  ASSERT_TRUE(journal->begin(sale("ch_1")).has_value());
  // Starting a fresh database leaves the set-aside copy untouched.
  EXPECT_EQ(read_all(aside), garbage);
  EXPECT_EQ(read_ok(SaleJournal::open(data)->entries()).size(), 1u);
}

}  // namespace
