// The sale journal through the Win32 file path: written via a temporary and
// MoveFileExW, an existing journal replaced, a journal Windows will not let
// be replaced, and an unreadable file moved aside. Folder names outside
// ASCII check that every step keeps to the wide-character calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;
using journal::Entry;
using journal::Kind;
using journal::SaleJournal;
using journal::Status;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::wstring> names_in(const fs::path& dir) {
  std::vector<std::wstring> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().wstring());
  return names;
}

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

std::vector<std::string> dumps(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.to_json().dump());
  return out;
}

TEST(WinJournal, WrittenReplacedAndReadBack) {
  TempDir tmp(L"tarvo-journal");
  const fs::path data = tmp.path() / L"Dados de Aplica\u00e7\u00e3o \u20ac";
  auto journal = SaleJournal::open(data);
  const auto begun = journal->begin(sale("ch_1"));
  ASSERT_TRUE(begun.has_value()) << begun.error();
  ASSERT_TRUE(fs::exists(data / journal::kFileName));
  EXPECT_EQ(dumps(*journal::parse(read_all(journal->path()))), dumps({*begun}));

  // Each change replaces the whole file in place.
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
  EXPECT_EQ(dumps(reopened->entries()), dumps(journal->entries()));
  EXPECT_EQ(reopened->find(begun->id)->note, "tentativa 4 — ação");
  EXPECT_EQ(reopened->latest("ch_1", Kind::Sale)->transaction_code(), "TX-1");
  // Only the journal: no temporary file left behind.
  EXPECT_EQ(names_in(data), std::vector<std::wstring>{L"sales-journal.json"});
}

TEST(WinJournal, AJournalWindowsWillNotReplaceKeepsTheChangeForTheNextWrite) {
  TempDir tmp(L"tarvo-journal");
  auto journal = SaleJournal::open(tmp.path());
  const auto begun = journal->begin(sale("ch_1"));
  ASSERT_TRUE(begun.has_value()) << begun.error();
  const std::string before = read_all(journal->path());
  {
    // Another program holds the journal open without letting it be deleted
    // or renamed over (a backup tool, an editor).
    HANDLE reader = CreateFileW(journal->path().wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const auto refused = journal->begin(sale("ch_2"));
    const auto kept = journal->update(begun->id, [](Entry& e) { e.status = Status::Approved; });
    CloseHandle(reader);
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(kept.has_value());
  }
  EXPECT_EQ(read_all(journal->path()), before);  // the old journal, whole
  EXPECT_FALSE(journal->latest("ch_2", Kind::Sale).has_value());
  EXPECT_EQ(journal->find(begun->id)->status, Status::Approved);
  ASSERT_TRUE(journal->update(begun->id, [](Entry& e) { e.note = "again"; }).has_value());
  const auto on_disk = SaleJournal::open(tmp.path())->entries();
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].status, Status::Approved);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::wstring>{L"sales-journal.json"});

  // A file where the data folder should be: nothing is kept.
  { std::ofstream(tmp.path() / L"blocked", std::ios::binary) << "x"; }
  auto blocked = SaleJournal::open(tmp.path() / L"blocked");
  EXPECT_FALSE(blocked->begin(sale("ch_3")).has_value());
  EXPECT_TRUE(blocked->entries().empty());
}

TEST(WinJournal, AnUnreadableFileIsMovedAside) {
  TempDir tmp(L"tarvo-journal");
  const fs::path data = tmp.path() / L"d\u00e1ta";
  fs::create_directories(data);
  const std::string garbage = "{\"version\":1,\"entries\":[{\"id\":";
  { std::ofstream(data / journal::kFileName, std::ios::binary) << garbage; }

  auto journal = SaleJournal::open(data);
  EXPECT_TRUE(journal->entries().empty());
  auto names = names_in(data);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(L"sales-journal.json.unreadable-", 0), 0u);
  EXPECT_EQ(read_all(data / names[0]), garbage);

  ASSERT_TRUE(journal->begin(sale("ch_1")).has_value());
  EXPECT_EQ(read_all(data / names[0]), garbage);
  EXPECT_EQ(SaleJournal::open(data)->entries().size(), 1u);
  EXPECT_EQ(names_in(data).size(), 2u);
}

// Another program holds the journal open, sharing nothing, while the
// program starts: it can neither read the file nor move it aside, and it
// must not write over it once the file is free.
TEST(WinJournal, AJournalThatCouldNotBeReadIsNeverWrittenOver) {
  TempDir tmp(L"tarvo-journal");
  const auto earlier = SaleJournal::open(tmp.path())->begin(sale("ch_1"));
  ASSERT_TRUE(earlier.has_value()) << earlier.error();
  const fs::path file = tmp.path() / journal::kFileName;
  const std::string before = read_all(file);

  HANDLE holder = CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  auto journal = SaleJournal::open(tmp.path());
  const bool read_while_held = !journal->entries().empty();
  const auto refused = journal->begin(sale("ch_2"));
  CloseHandle(holder);
  EXPECT_FALSE(read_while_held);
  EXPECT_FALSE(refused.has_value());
  EXPECT_EQ(read_all(file), before);

  // Free again: the earlier attempt is still in the journal, beside the new one.
  const auto later = journal->begin(sale("ch_3"));
  ASSERT_TRUE(later.has_value()) << later.error();
  ASSERT_TRUE(journal->latest("ch_1", Kind::Sale).has_value());
  EXPECT_EQ(journal->latest("ch_1", Kind::Sale)->id, earlier->id);
  const auto on_disk = SaleJournal::open(tmp.path())->entries();
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0].id, earlier->id);
  EXPECT_EQ(on_disk[1].id, later->id);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::wstring>{L"sales-journal.json"});
}

}  // namespace
