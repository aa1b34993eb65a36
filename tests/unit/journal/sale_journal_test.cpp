// The sale journal on disk: what it keeps, what it refuses, what it never
// overwrites, and what it holds (the fields of journal::Entry that apply to
// the entry's kind, under a version, and nothing else).
#include "journal/sale_journal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace journal {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-journal-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

Entry sale(const std::string& charge, std::int64_t amount = 1990) {
  Entry e;
  e.kind = Kind::Sale;
  e.charge_id = charge;
  e.org_id = "org_demo";
  e.mode = "dev";
  e.amount = amount;
  e.user_reference = "PEDIDO-" + charge;
  e.method = "credit";
  e.installments = 1;
  return e;
}

Entry refund(const std::string& charge, const std::string& sale_code) {
  Entry e;
  e.kind = Kind::Refund;
  e.charge_id = charge;
  e.org_id = "org_demo";
  e.mode = "dev";
  e.sale_code = sale_code;
  return e;
}

std::vector<std::string> dumps(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.to_json().dump());
  return out;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& item : fs::directory_iterator(dir)) out.push_back(item.path());
  return out;
}

TEST(SaleJournal, RoundTripThroughTheFile) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  EXPECT_TRUE(journal->entries().empty());
  EXPECT_FALSE(fs::exists(journal->path()));  // nothing written before the first entry
  EXPECT_EQ(journal->path(), dir.path() / kFileName);

  const std::int64_t before = now_ms();
  auto first = journal->begin(sale("ch_1"));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, Status::Asked);
  EXPECT_GE(first->started_at, before);
  EXPECT_FALSE(first->id.empty());
  // begin is on disk before it returns.
  EXPECT_EQ(dumps(*parse(read_text(journal->path()))), dumps({*first}));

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
  EXPECT_EQ(journal->latest("ch_1", Kind::Sale)->id, third->id);
  EXPECT_EQ(journal->latest("ch_1", Kind::Sale)->transaction_code(), "TX-3");
  EXPECT_EQ(journal->latest("ch_2", Kind::Refund)->id, refunded->id);
  EXPECT_FALSE(journal->latest("ch_1", Kind::Refund).has_value());
  EXPECT_FALSE(journal->latest("ch_9", Kind::Sale).has_value());
  // A refund without its own code answers with the charge id.
  EXPECT_EQ(refunded->transaction_code(), "ch_2");

  // Asked: ch_2's sale and its refund; approved: ch_1's second sale.
  Counts counts = journal->counts();
  EXPECT_EQ(counts.awaiting_recording, 1);
  EXPECT_EQ(counts.in_doubt, 2);
  counts = journal->counts(refunded->id);  // the live operation's entry is not in doubt
  EXPECT_EQ(counts.in_doubt, 1);

  // A new process reads exactly what this one kept, in order.
  const auto reopened = SaleJournal::open(dir.path());
  EXPECT_EQ(dumps(reopened->entries()), dumps(journal->entries()));
  EXPECT_EQ(reopened->find(third->id)->result["message"], "TRANSAÇÃO APROVADA");
  EXPECT_EQ(reopened->find(first->id)->status, Status::NoSale);
  EXPECT_EQ(reopened->counts().in_doubt, 2);
  // Ids stay unique across processes.
  auto later = reopened->begin(sale("ch_3"));
  ASSERT_TRUE(later.has_value());
  std::set<std::string> ids;
  for (const Entry& e : reopened->entries()) ids.insert(e.id);
  EXPECT_EQ(ids.size(), reopened->entries().size());
}

TEST(SaleJournal, FileIsOwnerOnly) {
  TempDir dir;
  const mode_t old_mask = ::umask(0);  // even where the folder's default lets all read
  auto journal = SaleJournal::open(dir.path() / "data");  // made on the first write
  ASSERT_TRUE(journal->begin(sale("ch_1")).has_value());
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(journal->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SaleJournal, AJournalThatCannotBeWrittenRefusesBegin) {
  TempDir dir;
  // A file where the data folder should be: nothing can be written under it.
  write_text(dir.path() / "blocked", "not a folder");
  auto blocked = SaleJournal::open(dir.path() / "blocked");
  const auto refused = blocked->begin(sale("ch_1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_TRUE(blocked->entries().empty());  // nothing kept: the terminal is never asked
  EXPECT_FALSE(blocked->latest("ch_1", Kind::Sale).has_value());

  // A journal that was written once and then can no longer be replaced
  // (a folder now stands where the file was).
  auto journal = SaleJournal::open(dir.path() / "data");
  const auto kept = journal->begin(sale("ch_1"));
  ASSERT_TRUE(kept.has_value());
  fs::remove(journal->path());
  fs::create_directory(journal->path());
  EXPECT_FALSE(journal->begin(sale("ch_2")).has_value());
  EXPECT_EQ(journal->entries().size(), 1u);
  // An update that cannot be written still holds in memory, and the next
  // write that succeeds carries it.
  const auto failed = journal->update(kept->id, [](Entry& e) { e.status = Status::Approved; });
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(journal->find(kept->id)->status, Status::Approved);
  fs::remove(journal->path());
  ASSERT_TRUE(journal->update(kept->id, [](Entry& e) { e.note = "again"; }));
  const auto on_disk = parse(read_text(journal->path()));
  ASSERT_TRUE(on_disk.has_value());
  ASSERT_EQ(on_disk->size(), 1u);
  EXPECT_EQ(on_disk->front().status, Status::Approved);
  EXPECT_EQ(on_disk->front().note, "again");
}

TEST(SaleJournal, AnUnreadableFileIsMovedAsideNeverOverwritten) {
  TempDir written;
  auto good = SaleJournal::open(written.path());
  ASSERT_TRUE(good->begin(sale("ch_1")).has_value());
  const std::string valid = read_text(good->path());

  const std::string unreadable[] = {
      "",
      "garbage",
      valid.substr(0, valid.size() / 2),                      // cut short
      R"({"version":2,"entries":[]})",                         // a newer format
      R"({"entries":[]})",                                     // no version
      R"({"version":1,"entries":{}})",                         // entries not a list
      R"([{"version":1,"entries":[]}])",                       // not an object
      R"({"version":1,"entries":[{"id":"1","kind":"sale","status":"asked"}]})",  // no charge
      R"({"version":1,"entries":[{"id":"1","kind":"sale","charge_id":"c","status":"paid"}]})",
      R"({"version":1,"entries":[{"id":"1","kind":"tip","charge_id":"c","status":"asked"}]})",
      R"({"version":1,"entries":[{"id":"1","kind":"sale","charge_id":"c","status":"asked",)"
      R"("amount":"1990"}]})",                                 // a member of the wrong type
  };
  for (const std::string& text : unreadable) {
    SCOPED_TRACE(text);
    TempDir dir;
    write_text(dir.path() / kFileName, text);
    auto journal = SaleJournal::open(dir.path());
    EXPECT_TRUE(journal->entries().empty());
    EXPECT_FALSE(fs::exists(journal->path()));
    auto files = files_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string aside = files[0].filename().string();
    EXPECT_EQ(aside.rfind(std::string(kFileName) + ".unreadable-", 0), 0u) << aside;
    EXPECT_EQ(read_text(files[0]), text);

    // The journal goes on, empty, in a new file; the old one stays as it was.
    ASSERT_TRUE(journal->begin(sale("ch_2")).has_value());
    EXPECT_EQ(read_text(files[0]), text);
    EXPECT_EQ(SaleJournal::open(dir.path())->entries().size(), 1u);
  }
}

TEST(SaleJournal, PruningKeepsOpenEntriesAndTheNewestClosedOnes) {
  TempDir dir;
  auto journal = SaleJournal::open(dir.path());
  // Open entries among the oldest, which pruning reaches first.
  const auto in_doubt = journal->begin(sale("ch_doubt"));
  const auto awaiting = journal->begin(sale("ch_await"));
  ASSERT_TRUE(in_doubt && awaiting);
  ASSERT_TRUE(journal->update(awaiting->id, [](Entry& e) { e.status = Status::Approved; }));

  constexpr std::size_t kClosed = kClosedHistory + 25;
  std::vector<std::string> closed_ids;
  for (std::size_t i = 0; i < kClosed; ++i) {
    auto e = journal->begin(sale("ch_" + std::to_string(i)));
    ASSERT_TRUE(e.has_value());
    ASSERT_TRUE(journal->update(e->id, [i](Entry& x) {
      x.status = i % 2 ? Status::Recorded : Status::NoSale;
    }));
    closed_ids.push_back(e->id);
  }
  const auto last_open = journal->begin(sale("ch_last"));
  ASSERT_TRUE(last_open.has_value());

  const auto check = [&](const std::vector<Entry>& entries) {
    std::vector<std::string> closed;
    std::set<std::string> open;
    for (const Entry& e : entries) {
      if (e.open()) {
        open.insert(e.id);
      } else {
        closed.push_back(e.id);
      }
    }
    EXPECT_EQ(open, (std::set<std::string>{in_doubt->id, awaiting->id, last_open->id}));
    // The oldest closed entries went; the newest kClosedHistory stay, in order.
    EXPECT_EQ(closed, std::vector<std::string>(closed_ids.end() - kClosedHistory, closed_ids.end()));
  };
  check(journal->entries());
  check(SaleJournal::open(dir.path())->entries());
}

TEST(SaleJournal, AnEntryHoldsExactlyTheFieldsOfItsKind) {
  const auto members = [](const Entry& e) {
    std::set<std::string> names;
    const base::Json json = e.to_json();
    for (const auto& [name, value] : json.items()) names.insert(name);
    return names;
  };
  const std::set<std::string> common{"id",     "kind",        "charge_id", "org_id",
                                     "mode",   "status",      "started_at", "answered_at",
                                     "recovered", "result",   "note",      "record_attempts",
                                     "next_record_at"};
  std::set<std::string> of_sale = common, of_refund = common;
  of_sale.insert({"amount", "user_reference", "method", "installments"});
  of_refund.insert({"sale_code", "user_reference"});
  Entry s = sale("ch_1");
  s.id = "1";
  Entry r = refund("ch_1", "TX");
  r.id = "2";
  EXPECT_EQ(members(s), of_sale);
  EXPECT_EQ(members(r), of_refund);

  // The file is those entries under a version, nothing else.
  const base::Json doc = base::Json::parse(serialize({s, r}));
  std::set<std::string> top;
  for (const auto& [name, value] : doc.items()) top.insert(name);
  EXPECT_EQ(top, (std::set<std::string>{"version", "entries"}));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["entries"].size(), 2u);
  EXPECT_EQ(dumps(*parse(serialize({s, r}))), dumps({s, r}));
}

}  // namespace
}  // namespace journal
