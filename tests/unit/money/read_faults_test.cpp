// A journal read that fails reaches the money desk as a failure, never as
// "nothing": another process holds the database with SQLite's exclusive lock
// when the program starts, so the journal cannot open it and every read
// answers why; the payment, the refund or the operator's answer stops before
// the terminal is asked to charge or refund, with the journal's text; once
// the other process lets go, the same operation goes on without a restart.
// (A lock taken while the journal's own connection is open does not stop its
// reads in write-ahead-log mode; the journal's tests hold its writes.)
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "money/desk_fixture.hpp"

namespace money {
namespace {

using namespace desk_test;

// Another process that takes SQLite's exclusive lock on `database` when told
// to and holds it until released. Forked at construction, before the test
// starts any thread of its own, so the child may use SQLite safely.
class HeldDatabase {
 public:
  static constexpr const char* kExclusive =
      "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master;";
  explicit HeldDatabase(const fs::path& database, const char* sql = kExclusive) {
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(go[1]);
      close(ready[0]);
      char byte = 0;
      if (read(go[0], &byte, 1) != 1) _exit(0);  // never told: nothing to hold
      sqlite3* db = nullptr;
      const bool ok =
          sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
          sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
      if (!ok) std::fprintf(stderr, "held database: %s\n", db ? sqlite3_errmsg(db) : "no memory");
      const char said = ok ? 'y' : 'n';
      (void)!write(ready[1], &said, 1);
      (void)!read(go[0], &byte, 1);  // until the test closes its end
      _exit(0);
    }
    close(go[0]);
    close(ready[1]);
    go_ = go[1];
    ready_ = ready[0];
  }
  ~HeldDatabase() { release(); }
  HeldDatabase(const HeldDatabase&) = delete;
  HeldDatabase& operator=(const HeldDatabase&) = delete;

  // True once the other process holds the lock.
  bool take() {
    const char byte = 'g';
    char said = 0;
    return go_ >= 0 && write(go_, &byte, 1) == 1 && read(ready_, &said, 1) == 1 && said == 'y';
  }
  void release() {
    if (pid_ <= 0) return;
    close(go_);
    close(ready_);
    go_ = ready_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  int ready_ = -1;
};

class ReadFaults : public Desk {
 protected:
  // The kinds of the requests the terminal took since the last clear.
  std::vector<std::string> requests() const {
    std::vector<std::string> kinds;
    for (const std::string& line : terminal_test::control_lines(socket(), "requests"))
      kinds.push_back(line.substr(0, line.find(' ')));
    return kinds;
  }
  bool heard(const std::string& kind) const {
    const auto kinds = requests();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }
  static std::string code_of(const base::Result<Json>& answer) {
    if (!answer || !answer->contains("result")) return {};
    return (*answer)["result"].value("transaction_code", "");
  }
};

// Which read, which operation: each is refused with the journal's text and
// the terminal is never asked to charge or refund; released, the same
// operation goes on (or meets the refusal it would have met anyway).
TEST_F(ReadFaults, AFailedReadStopsTheOperationBeforeTheTerminalIsAsked) {
  const std::string paid = code_of(pay("ch_paid"));
  ASSERT_FALSE(paid.empty());
  {
    auto wait = short_result_wait();
    sim("scenario line-drop");
    const auto lost = pay("ch_doubt");
    ASSERT_TRUE(lost.has_value()) << lost.error();
    ASSERT_EQ((*lost)["in_doubt"], true);
  }
  sim("scenario approve");  // the line is back: the terminal could decide the doubt
  const auto doubt = latest("ch_doubt");
  ASSERT_TRUE(doubt.has_value());
  const std::string doubt_id = doubt->id;

  struct Case {
    const char* what;
    std::function<base::Result<Json>()> run;
    std::string after;  // the answer once released: "" success, else the refusal
    std::function<void()> prepare = {};
  };
  std::string last_sale;  // the sale the refund row refunds: the terminal's last
  const Case cases[] = {
      {"the operator's answer: its entry",
       [&] { return desk_->resolve_doubt(doubt_id, true, "ABC123"); },
       core::tr(texts::kDecidedBefore) + core::tr(texts::kDecidedSaleMade)},
      {"a payment: its charge's earlier sale", [&] { return pay("ch_1"); }, ""},
      {"a refund: its charge's earlier refund", [&] { return desk_->refund("ch_3", last_sale); },
       "",
       [&] {
         last_sale = code_of(pay("ch_3"));
         ASSERT_FALSE(last_sale.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prepare) c.prepare();
    ASSERT_EQ(terminal_test::control(socket(), "requests clear"), "ok");
    // A new start while another process holds the database: the journal
    // cannot even open it, and every read answers why.
    const fs::path database = journal_->path();
    desk_.reset();
    journal_.reset();  // the program ends: its connection closes
    HeldDatabase other(database);  // forked while no thread of the test runs
    ASSERT_TRUE(other.take());
    make_desk(nullptr);
    const auto refused = c.run();
    ASSERT_FALSE(refused.has_value()) << refused->dump();
    EXPECT_EQ(refused.error().rfind(core::tr(texts::kJournalUnreadBefore), 0), 0u)
        << refused.error();
    EXPECT_FALSE(heard("PAY") || heard("RFND")) << "the terminal was asked";

    // Released: the next try reads the journal again, without a restart.
    other.release();
    const auto after = c.run();
    if (c.after.empty()) {
      ASSERT_TRUE(after.has_value()) << after.error();
    } else {
      ASSERT_FALSE(after.has_value()) << after->dump();
      EXPECT_EQ(after.error(), c.after);
    }
  }
  const auto decided = latest("ch_doubt");
  ASSERT_TRUE(decided.has_value());
  EXPECT_EQ(decided->status, Status::Approved) << "the terminal's record decided it";
  const Json book = ledger();
  EXPECT_EQ(book["sales"].size(), 4u);  // ch_paid, ch_doubt, ch_1, ch_3: each once
  EXPECT_EQ(book["refunds"].size(), 1u);
}

// A passing fault stops the money only while it lasts: another process
// holds the database (all of it at a start, or its writes while the
// program's own connection is open); the money is refused before the
// terminal is asked, the problem is shown as passing with no
// acknowledgement offered (acknowledging changes nothing), and once the
// other process lets go the next payment goes on and the problem is gone,
// without a restart.
TEST_F(ReadFaults, APassingLockStopsTheMoneyOnlyWhileItLasts) {
  ASSERT_TRUE(pay("ch_before").has_value());
  struct Case {
    const char* what;
    const char* sql;
    const core::Text* refusal;  // the lead of the payment's refusal
  };
  const Case cases[] = {
      {"the whole database held at a start", HeldDatabase::kExclusive,
       &texts::kJournalUnreadBefore},
      {"its writes held while the program runs",
       "BEGIN IMMEDIATE; INSERT INTO meta VALUES ('held', '1');", &texts::kJournalBefore},
  };
  int charge = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(terminal_test::control(socket(), "requests clear"), "ok");
    const fs::path database = journal_->path();
    desk_.reset();
    journal_.reset();
    HeldDatabase other(database, c.sql);  // forked while no thread of the test runs
    make_desk(nullptr);
    ASSERT_TRUE(other.take());
    const std::string refused_charge = "ch_held_" + std::to_string(++charge);
    const auto refused = pay(refused_charge);
    ASSERT_FALSE(refused.has_value()) << refused->dump();
    EXPECT_EQ(refused.error().rfind(core::tr(*c.refusal), 0), 0u) << refused.error();
    EXPECT_FALSE(heard("PAY")) << "the terminal was asked";

    const Json problem = desk_->status()["journal_problem"];
    ASSERT_TRUE(problem.is_object()) << desk_->status().dump();
    EXPECT_EQ(problem["kind"], "passing");
    EXPECT_EQ(problem["acknowledge"], false);
    EXPECT_EQ(problem["set_aside_open"], Json::array());
    EXPECT_EQ(problem["set_aside_unread"], 0);
    // Nothing was set aside: the acknowledgement changes nothing.
    EXPECT_EQ(desk_->acknowledge_journal_problem()["journal_problem"]["kind"], "passing");

    other.release();
    // The next operation tries the database again and goes on; the problem ends.
    const auto paid = pay(refused_charge);
    ASSERT_TRUE(paid.has_value()) << paid.error();
    EXPECT_EQ((*paid)["outcome"], "approved");
    EXPECT_EQ(desk_->status()["journal_problem"], nullptr);
  }
  EXPECT_EQ(ledger()["sales"].size(), 3u);  // ch_before and each refused charge once
}

// A read that works after the other process let go ends the problem a read
// met, before any payment: the idle panel stops showing it.
TEST_F(ReadFaults, AReadThatWorksEndsAPassingProblem) {
  const fs::path database = journal_->path();
  ASSERT_TRUE(pay("ch_before").has_value());
  desk_.reset();
  journal_.reset();
  HeldDatabase other(database);
  ASSERT_TRUE(other.take());
  make_desk(nullptr);
  const Json held = desk_->status();
  ASSERT_TRUE(held["journal_problem"].is_object()) << held.dump();
  EXPECT_EQ(held["journal_problem"]["kind"], "passing");
  other.release();
  const Json free = desk_->status();
  EXPECT_EQ(free["journal_problem"], nullptr) << free.dump();
  EXPECT_EQ(desk_->today().value()["journal_problem"], nullptr);
}

}  // namespace
}  // namespace money
