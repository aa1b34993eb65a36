// SaleJournal::begin and update, each a whole-file write with its fsync, on a
// journal holding a shop's history: the 200 closed entries it keeps and a
// few open ones. Each round is one sale's life as the money path writes it:
//   begin (asked) ─► update (approved, the terminal's record) ─► update (recorded)
// so the journal keeps its size (the oldest closed entry goes as each sale
// closes). Prints the median, p99 and max of each call in ms; then the same
// of SaleJournal::open, which runs on the start-up path, on that history with
// 100 more open entries.
//
//   bench_journal_write [rounds] [folder]
//     rounds  default 300
//     folder  where the journal lives; default a new folder in the temporary
//             folder (give one on the data folder's disk when that differs)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/sale_journal.hpp"
#include "journal_history.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultRounds = 300;
constexpr int kOpenAtStart = 100;
constexpr int kOpens = 50;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void print(const char* what, const bench::Summary& s) {
  std::printf("%s: %zu calls  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, s.count,
              s.median, s.p99, s.max);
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
  const fs::path data_dir = pattern;

  std::ofstream(data_dir / journal::kFileName)
      << journal::serialize(bench::history(static_cast<int>(journal::kClosedHistory)));
  auto journal = journal::SaleJournal::open(data_dir);
  const std::size_t entries = journal->entries().size();
  if (entries != journal::kClosedHistory + bench::kOpenInHistory) {
    std::fprintf(stderr, "the history did not load (%zu entries)\n", entries);
    return 1;
  }

  std::vector<double> begins, updates;
  int status = 0;
  for (int round = 0; round < rounds && status == 0; ++round) {
    journal::Entry intent = bench::sale_entry(100000 + round, journal::Status::Asked, 0);
    auto start = Clock::now();
    auto begun = journal->begin(intent);
    begins.push_back(ms_since(start));
    if (!begun) {
      std::fprintf(stderr, "begin: %s\n", begun.error().c_str());
      status = 1;
      break;
    }
    const base::Json record = bench::approved_record(100000 + round, intent.user_reference);
    start = Clock::now();
    auto approved = journal->update(begun->id, [&](journal::Entry& e) {
      e.status = journal::Status::Approved;
      e.result = record;
      e.answered_at = journal::now_ms();
    });
    updates.push_back(ms_since(start));
    start = Clock::now();
    auto recorded = journal->update(begun->id, [](journal::Entry& e) {
      e.status = journal::Status::Recorded;
    });
    updates.push_back(ms_since(start));
    if (!approved || !recorded) {
      std::fprintf(stderr, "update: %s\n",
                   (!approved ? approved.error() : recorded.error()).c_str());
      status = 1;
    }
  }

  std::error_code ec;
  const auto bytes = fs::file_size(journal->path(), ec);
  std::printf("journal: %zu entries (%zu closed kept), %ju bytes, in %s\n",
              journal->entries().size(), journal::kClosedHistory,
              static_cast<std::uintmax_t>(ec ? 0 : bytes), data_dir.c_str());
  print("begin", bench::summarize(begins));
  print("update", bench::summarize(updates));

  const fs::path start_dir = data_dir / "start";
  fs::create_directories(start_dir);
  std::ofstream(start_dir / journal::kFileName) << journal::serialize(
      bench::history_with_open(static_cast<int>(journal::kClosedHistory), kOpenAtStart));
  std::vector<double> opens;
  std::vector<journal::Entry> loaded;
  for (int i = 0; i < kOpens; ++i) {
    const auto start = Clock::now();
    auto opened = journal::SaleJournal::open(start_dir);
    opens.push_back(ms_since(start));
    loaded = opened->entries();
  }
  const auto open_count = std::count_if(loaded.begin(), loaded.end(),
                                        [](const journal::Entry& e) { return e.open(); });
  const auto start_bytes = fs::file_size(start_dir / journal::kFileName, ec);
  std::printf("start-up journal: %zu entries, %td open, %ju bytes\n", loaded.size(), open_count,
              static_cast<std::uintmax_t>(ec ? 0 : start_bytes));
  print("open", bench::summarize(opens));
  fs::remove_all(data_dir, ec);
  return status;
}
