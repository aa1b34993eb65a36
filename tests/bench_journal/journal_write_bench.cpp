// The sale journal's costs on the money path, in the SQLite database and in
// the JSON file of earlier versions (a whole-file write with its fsync per
// change, emulated here with the same serializer and file write), in one
// run on the same disk:
//   write    one sale's life as the money path writes it, each call timed:
//              begin (asked) ─► update (approved) ─► update (recorded)
//            on a history of 200 closed + 3 open entries (the JSON journal's
//            cap, 153 KiB) and, for the database, of 10,000 closed
//   settle   one update_each deciding 100 open entries (one transaction, or
//            one file write)
//   start    open and read the open entries with 10,000 closed + 100 open
//            entries (JSON: read and parse that file; and the 200 it kept)
// Prints one row per figure: "measure<TAB>value<TAB>unit".
//
//   bench_journal_write [rounds] [folder]
//     rounds  default 300
//     folder  where the journals live; default a new folder in the temporary
//             folder (give one on the data folder's disk when that differs)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"
#include "journal_history.hpp"
#include "platform/file_write.hpp"
#include "../unit/journal/journal_reads.hpp"
#include "../unit/journal/old_journal_file.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultRounds = 300;
constexpr int kOpenToSettle = 100;
constexpr int kSettles = 20;
constexpr int kStarts = 30;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timed(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return ms_since(start);
}

void row(const std::string& what, const std::vector<double>& times, bool with_p99 = true) {
  const bench::Summary s = bench::summarize(times);
  std::printf("%s (median of %zu)\t%.3f\tms\n", what.c_str(), s.count, s.median);
  if (with_p99) std::printf("%s (p99)\t%.3f\tms\n", what.c_str(), s.p99);
}

// The JSON journal as earlier versions kept it: every change rewrites the
// whole file (temporary, fsync, rename); closed entries pruned to 200.
class JsonJournal {
 public:
  JsonJournal(fs::path file, std::vector<journal::Entry> entries)
      : file_(std::move(file)), entries_(std::move(entries)) {}
  bool begin(journal::Entry e) {
    e.started_at = journal::now_ms();
    e.id = std::to_string(e.started_at) + "-" + std::to_string(++counter_);
    entries_.push_back(std::move(e));
    prune();
    return write();
  }
  bool update(std::size_t index, const std::function<void(journal::Entry&)>& change) {
    change(entries_[index]);
    prune();
    return write();
  }
  bool update_each(const std::function<bool(journal::Entry&)>& change) {
    for (journal::Entry& e : entries_) change(e);
    return write();
  }
  std::size_t last() const { return entries_.size() - 1; }
  std::size_t bytes() const { return journal::old_file::text(entries_).size(); }
  bool write() {
    return platform::replace_file(file_, journal::old_file::text(entries_),
                                  platform::FileAccess::OwnerOnly)
        .has_value();
  }

 private:
  void prune() {
    std::size_t closed = 0;
    for (const journal::Entry& e : entries_) closed += e.open() ? 0 : 1;
    std::size_t drop = closed > bench::kClosedToday ? closed - bench::kClosedToday : 0;
    std::erase_if(entries_, [&](const journal::Entry& e) {
      if (drop == 0 || e.open()) return false;
      --drop;
      return true;
    });
  }
  fs::path file_;
  std::vector<journal::Entry> entries_;
  std::uint64_t counter_ = 0;
};

// A data folder whose database holds `entries` (moved in from a JSON file).
std::shared_ptr<journal::SaleJournal> database_with(const fs::path& dir,
                                                    const std::vector<journal::Entry>& entries) {
  fs::create_directories(dir);
  std::ofstream(dir / journal::kFileName) << journal::old_file::text(entries);
  auto journal = journal::SaleJournal::open(dir);
  if (journal->problem() || read_ok(journal->entries()).size() != entries.size()) {
    std::fprintf(stderr, "the history did not move in (%s)\n",
                 journal->problem() ? journal->problem()->text.c_str() : "count");
    std::exit(1);
  }
  return journal;
}

void fail(const char* what) {
  std::fprintf(stderr, "%s failed\n", what);
  std::exit(1);
}

// One sale's life per round; begin and update times apart.
void write_rounds(int rounds, const std::function<bool()>& begin,
                  const std::function<bool(bool approve)>& update, std::vector<double>& begins,
                  std::vector<double>& updates) {
  for (int round = 0; round < rounds; ++round) {
    bool ok = true;
    begins.push_back(timed([&] { ok = begin(); }));
    if (!ok) fail("begin");
    updates.push_back(timed([&] { ok = update(true); }));
    if (!ok) fail("update");
    updates.push_back(timed([&] { ok = update(false); }));
    if (!ok) fail("update");
  }
}

void bench_sqlite_writes(const fs::path& dir, int rounds, int closed, const std::string& label) {
  auto journal = database_with(dir, bench::history(closed));
  std::vector<double> begins, updates;
  std::string id;
  int n = 0;
  write_rounds(
      rounds,
      [&] {
        auto begun = journal->begin(bench::sale_entry(100000 + n, journal::Status::Asked, 0));
        if (begun) id = begun->id;
        return begun.has_value();
      },
      [&](bool approve) {
        const base::Json record = bench::approved_record(100000 + n, "REF");
        if (!approve) ++n;
        return journal
            ->update(id,
                     [&](journal::Entry& e) {
                       e.status = approve ? journal::Status::Approved : journal::Status::Recorded;
                       if (approve) e.result = record;
                     })
            .has_value();
      },
      begins, updates);
  row("journal begin with its commit, SQLite, " + label, begins);
  row("journal update with its commit, SQLite, " + label, updates);
}

void bench_json_writes(const fs::path& dir, int rounds) {
  fs::create_directories(dir);
  JsonJournal journal(dir / journal::kFileName, bench::history(bench::kClosedToday));
  if (!journal.write()) fail("the JSON journal");
  std::vector<double> begins, updates;
  int n = 0;
  write_rounds(
      rounds,
      [&] { return journal.begin(bench::sale_entry(100000 + n, journal::Status::Asked, 0)); },
      [&](bool approve) {
        const base::Json record = bench::approved_record(100000 + n, "REF");
        if (!approve) ++n;
        return journal.update(journal.last(), [&](journal::Entry& e) {
          e.status = approve ? journal::Status::Approved : journal::Status::Recorded;
          if (approve) e.result = record;
        });
      },
      begins, updates);
  const std::string label = "JSON, 200 closed + 3 open, " +
                            std::to_string(journal.bytes() / 1024) + " KiB";
  row("journal begin with its fsync, " + label, begins);
  row("journal update with its fsync, " + label, updates);
}

bool decide(journal::Entry& e) {
  if (!e.open() || e.charge_id.empty()) return false;
  e.status = e.status == journal::Status::Asked ? journal::Status::NoSale : journal::Status::Recorded;
  return true;
}

void bench_settles(const fs::path& dir) {
  std::vector<double> sqlite, json;
  const auto entries = bench::history_with_open(bench::kClosedToday, kOpenToSettle);
  for (int i = 0; i < kSettles; ++i) {
    const fs::path round = dir / ("settle-" + std::to_string(i));
    auto journal = database_with(round / "db", entries);
    sqlite.push_back(timed([&] {
      if (!journal->update_each(decide)) fail("settle");
    }));
    JsonJournal file(round / "json" / journal::kFileName, entries);
    fs::create_directories(round / "json");
    json.push_back(timed([&] {
      if (!file.update_each(decide)) fail("settle");
    }));
  }
  row("journal settle of 103 open entries in one update_each, SQLite, 200 closed", sqlite);
  row("journal settle of 103 open entries in one update_each, JSON, 200 closed", json);
}

void bench_starts(const fs::path& dir) {
  const auto long_history = bench::history_with_open(bench::kClosedLong, kOpenToSettle);
  database_with(dir / "start-db", long_history);
  std::vector<double> sqlite_open, sqlite_all;
  std::size_t open_found = 0;
  for (int i = 0; i < kStarts; ++i) {
    sqlite_open.push_back(timed([&] {
      open_found = read_ok(journal::SaleJournal::open(dir / "start-db")->open_entries()).size();
    }));
    sqlite_all.push_back(timed([&] { (void)read_ok(journal::SaleJournal::open(dir / "start-db")->entries()); }));
  }
  if (open_found != kOpenToSettle + bench::kOpenInHistory) fail("the open entries at start");

  const auto json_start = [&](const std::vector<journal::Entry>& entries, const char* name) {
    const fs::path file = dir / name;
    std::ofstream(file) << journal::old_file::text(entries);
    std::vector<double> times;
    for (int i = 0; i < kStarts; ++i) {
      times.push_back(timed([&] {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!journal::parse(text.str())) fail("parse");
      }));
    }
    return times;
  };
  const auto json_long = json_start(long_history, "long.json");
  const auto json_today =
      json_start(bench::history_with_open(bench::kClosedToday, kOpenToSettle), "today.json");
  row("journal start: open + open entries, SQLite, 10000 closed + 103 open", sqlite_open);
  row("journal start: open + every entry, SQLite, 10000 closed + 103 open", sqlite_all, false);
  row("journal start: read + parse, JSON, 10000 closed + 103 open", json_long);
  row("journal start: read + parse, JSON, 200 closed + 103 open (its cap)", json_today);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (parent / "tarvo-bench-journal-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder in %s\n", parent.c_str());
    return 1;
  }
  const fs::path dir = pattern;
  std::printf("SQLite %s\t\t\n", journal::sqlite_version().c_str());
  bench_json_writes(dir / "json", rounds);
  bench_sqlite_writes(dir / "db-today", rounds, bench::kClosedToday, "200 closed + 3 open");
  bench_sqlite_writes(dir / "db-long", rounds, bench::kClosedLong, "10000 closed + 3 open");
  bench_settles(dir);
  bench_starts(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
