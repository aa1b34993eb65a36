// The journal's reads on the money path at a busy shop's size: the same
// work against a journal of 100,000 closed entries (about a year of a busy
// counter, or 90 days of a large shop) and against an empty one, in one run
// on the same disk. Each journal also holds a few open entries where the
// measure says so.
//
//   settle, nothing open     money::settle::settle against the terminal's
//                            last record, no entry in doubt (what every
//                            payment and refund pays before the terminal
//                            is asked)
//   settle, 3 open           the same with 3 entries in doubt it closes
//                            (begun before each round, untimed)
//   refund's tie             the journal's owner of a sale's code (a sale
//                            from the middle of the history), and of a code
//                            it does not hold (the case that asks billing)
//   before the terminal      latest (this charge's sale?) + settle, nothing
//                            open + begin: the journal's part of the time
//                            from a link to the terminal being asked
//   day list                 MoneyDesk::today() with 3 open entries: today
//                            holds the same rows in both journals (those
//                            the rounds above began, and the 3 open), as
//                            the history ends before local midnight: only
//                            the history's size differs
//   start-up                 SaleJournal::open + prepare() (with its
//                            integrity check), 3 open entries: the journal's
//                            own start, which runs on the pool beside the
//                            window's; the start the operator waits for, to
//                            ready for a payment, is shell-bench.js's
// And, at 100,000 only, the list of a past day with 1,440 entries.
//
// Prints one row per figure: "measure<TAB>value<TAB>unit<TAB>target", the
// 100,000 row of each measure beside its empty one and their ratio.
//
//   bench_journal_scale [closed] [folder]
//     closed  entries of the large journal, default 100000
//     folder  where the journals live; default a new folder in the temporary
//             folder
//   bench_journal_scale --write-data folder [closed] [open]
//     writes the program's journal database into the data folder `folder`
//     (closed entries as above, default 100000, then `open` entries in
//     doubt, default 0) and measures nothing: the program-level benchmarks
//     start the program on it
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal/journal_db.hpp"
#include "journal/sale_journal.hpp"
#include "journal_history.hpp"
#include "money/desk_settle.hpp"
#include "money/money_desk.hpp"
#include "terminal/terminal_slot.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDefaultClosed = 100'000;
constexpr int kOpen = 3;
constexpr int kSettleRounds = 60;
constexpr int kLookups = 300;
constexpr int kBeforeRounds = 60;
constexpr int kDayRounds = 30;
constexpr int kStarts = 15;
// The settle's and the tie's own cost at 100,000 entries; the journal's
// part before the terminal is asked within 20 % of an empty journal's, the
// day's list within 50 %. The whole-file check makes the journal's own start
// grow with its size; the target on start-up is the program's (shell-bench.js).
constexpr const char* kSettleTarget = "< 2";
constexpr const char* kBeforeTarget = "<= 1.2";
constexpr const char* kDayTarget = "<= 1.5";
constexpr const char* kStartNote = "program's start: shell-bench";
constexpr const char* kTerminalCode = "00000000000000000000000099999999";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

template <class T>
T ok(base::Result<T> read, const char* what) {
  if (!read) fail(std::string(what) + ": " + read.error());
  return std::move(*read);
}

double median_ms(int rounds, const std::function<void()>& before,
                 const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    if (before) before();
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return bench::summarize(times).median;
}

// Local midnight of the day `days_back` days before today, unix ms.
std::int64_t local_midnight_ms(int days_back) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= days_back;
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&day)) * 1000;
}

std::string local_day(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm day{};
  localtime_r(&t, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

// `closed` closed entries of the benchmarks' history, a minute apart, the
// newest a minute before today's local midnight.
std::vector<journal::Entry> closed_history(int closed) {
  std::vector<journal::Entry> entries = bench::history(closed);
  entries.resize(closed);  // without its open entries: the rounds add their own
  if (entries.empty()) return entries;
  const std::int64_t shift = local_midnight_ms(0) - 60'000 - entries.back().started_at;
  for (journal::Entry& e : entries) {
    e.started_at += shift;
    if (e.answered_at) e.answered_at += shift;
  }
  return entries;
}

// An entry in doubt begun with the terminal's last record as its
// predecessor: the settle closes it as no sale.
journal::Entry in_doubt(int n) {
  journal::Entry e = bench::sale_entry(900'000 + n, journal::Status::Asked, 0);
  e.predecessor = kTerminalCode;
  return e;
}

money::settle::LastRecord terminal_last() {
  money::settle::LastRecord last;
  last.read = true;
  last.sale = journal::LastSale{kTerminalCode, "TERMREF", "14/06/2024", "10:41:07"};
  return last;
}

// A data folder whose database holds `entries`, written in one transaction
// straight into the journal's database (an old JSON journal of this size is
// above what the move-in reads).
std::shared_ptr<journal::SaleJournal> database_with(const fs::path& dir,
                                                    const std::vector<journal::Entry>& entries) {
  fs::create_directories(dir);
  {
    auto db = journal::JournalDb::open(dir / journal::kDatabaseName);
    if (!db) fail("open the database: " + db.error().text);
    if (auto began = (*db)->begin_write(); !began) fail("begin: " + began.error().text);
    std::int64_t seq = 0;
    for (const journal::Entry& e : entries)
      if (auto added = (*db)->insert(journal::Row{++seq, e}); !added)
        fail("insert: " + added.error().text);
    if (auto done = (*db)->commit(); !done) fail("commit: " + done.error().text);
  }
  auto journal = journal::SaleJournal::open(dir);
  const auto newest = ok(journal->find(entries.back().id), "find");
  if (journal->problem() || !newest) fail("the history is not in the database");
  return journal;
}

struct Figures {
  double settle_none = 0, settle_open = 0, tie_held = 0, tie_unknown = 0, before_terminal = 0,
         day = 0, start = 0, past_day = 0;
  std::size_t day_rows = 0;
};

Figures measure(const fs::path& dir, int closed) {
  const std::vector<journal::Entry> history = closed_history(closed);
  std::shared_ptr<journal::SaleJournal> journal;
  if (closed > 0) {
    journal = database_with(dir, history);
  } else {
    fs::create_directories(dir);
    journal = journal::SaleJournal::open(dir);
  }
  if (auto prepared = journal->prepare(); !prepared) fail("prepare: " + prepared.error());
  Figures f;
  const money::settle::LastRecord last = terminal_last();
  int n = 0;

  f.settle_none = median_ms(kSettleRounds, {}, [&] {
    if (ok(money::settle::settle(*journal, last), "settle") != 0) fail("settle: open entries");
  });
  f.settle_open = median_ms(
      kSettleRounds,
      [&] {
        for (int i = 0; i < kOpen; ++i) ok(journal->begin(in_doubt(n++)), "begin");
      },
      [&] {
        if (ok(money::settle::settle(*journal, last), "settle") != kOpen)
          fail("settle: the open entries were not closed");
      });

  // The tie: a sale's code from the middle of the history (the empty journal
  // holds none: the same look-up finds nothing there).
  std::string held = "no-such-code";
  for (std::size_t i = history.size() / 2; i < history.size(); ++i) {
    if (history[i].kind == journal::Kind::Sale && !history[i].transaction_code().empty()) {
      held = history[i].transaction_code();
      break;
    }
  }
  f.tie_held = median_ms(kLookups, {}, [&] {
    const auto owner = ok(journal->owner_of(held), "owner_of");
    if (closed > 0 && !owner) fail("owner_of: the sale's code has no owner");
  });
  f.tie_unknown = median_ms(kLookups, {}, [&] {
    if (ok(journal->owner_of("0000000000000000000000000000000X"), "owner_of"))
      fail("owner_of: an unknown code has an owner");
  });

  // The journal's part of a payment before the terminal is asked; each
  // round's entry is closed again (untimed) so that the next finds nothing open.
  std::string begun;
  f.before_terminal = median_ms(
      kBeforeRounds,
      [&] {
        if (begun.empty()) return;
        if (!journal->update(begun, [](journal::Entry& e) { e.status = journal::Status::NoSale; }))
          fail("update");
      },
      [&] {
        journal::Entry intent = in_doubt(n++);
        (void)ok(journal->latest(intent.charge_id, journal::Kind::Sale), "latest");
        (void)ok(money::settle::settle(*journal, last), "settle");
        begun = ok(journal->begin(intent), "begin").id;
      });
  if (!journal->update(begun, [](journal::Entry& e) { e.status = journal::Status::NoSale; }))
    fail("update");

  // A few open entries from here on.
  for (int i = 0; i < kOpen; ++i) ok(journal->begin(in_doubt(n++)), "begin");
  const money::MoneyDesk desk(dir, dir / "sdk", std::make_shared<terminal::TerminalSlot>(),
                              journal, nullptr);
  f.day = median_ms(kDayRounds, {}, [&] { f.day_rows = ok(desk.today(), "today")["entries"].size(); });
  if (closed > 0) {
    const std::string past = local_day(local_midnight_ms(2) + 3'600'000);
    f.past_day = median_ms(kDayRounds, {}, [&] { (void)ok(desk.today(past), "today (past day)"); });
  }

  f.start = median_ms(kStarts, {}, [&] {
    auto opened = journal::SaleJournal::open(dir);
    if (auto prepared = opened->prepare(); !prepared) fail("prepare: " + prepared.error());
  });
  return f;
}

void row(const std::string& what, double value, const char* unit, const std::string& target = {}) {
  std::printf("%s\t%.3f\t%s\t%s\n", what.c_str(), value, unit, target.c_str());
}

void pair(const std::string& what, double empty, double large, const std::string& large_label,
          const std::string& large_target, const std::string& ratio_target) {
  row(what + ", empty journal (median)", empty, "ms");
  row(what + ", " + large_label + " (median)", large, "ms", large_target);
  row(what + ", " + large_label + " / empty", empty > 0 ? large / empty : 0, "x", ratio_target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--write-data") {
    const int closed = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultClosed;
    const int open = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    std::vector<journal::Entry> entries = closed_history(closed);
    for (int i = 0; i < open; ++i) entries.push_back(in_doubt(i));
    database_with(argv[2], entries);
    return 0;
  }
  const int closed = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultClosed;
  const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string pattern = (parent / "tarvo-bench-scale-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a folder in " + parent.string());
  const fs::path dir = pattern;
  const Figures empty = measure(dir / "empty", 0);
  const Figures large = measure(dir / "large", closed);
  if (empty.day_rows != large.day_rows) fail("today: the two journals list other rows");
  const std::string label = std::to_string(closed) + " closed";
  pair("journal settle, nothing open", empty.settle_none, large.settle_none, label, kSettleTarget, {});
  pair("journal settle, 3 open closed", empty.settle_open, large.settle_open, label, kSettleTarget, {});
  pair("refund's tie: owner_of a sale's code", empty.tie_held, large.tie_held, label, kSettleTarget, {});
  pair("refund's tie: owner_of an unknown code", empty.tie_unknown, large.tie_unknown, label,
       kSettleTarget, {});
  pair("journal before the terminal is asked: latest + settle + begin", empty.before_terminal,
       large.before_terminal, label, {}, kBeforeTarget);
  pair("day list: MoneyDesk::today, " + std::to_string(large.day_rows) + " rows, 3 open", empty.day, large.day, label, {}, kDayTarget);
  pair("journal start: open + prepare, 3 open", empty.start, large.start, label, {}, kStartNote);
  row("day list: a past day of 1440 entries, " + label + " (median)", large.past_day, "ms");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
