// The journal's start off the window's thread, as the commands meet it: every
// command that reads or writes the journal runs on the pool and waits for the
// start; a start that finds the database held by another program waits it
// out (the page meanwhile says it is getting ready) and the commands then
// answer as if nothing had happened; a trouble that outlasts the patience, or
// one that set something aside, is shown without waiting.
#include "commands/journal_ready.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/command_table.hpp"
#include "journal/journal_test_support.hpp"
#include "money/money_desk.hpp"
#include "terminal/terminal_slot.hpp"

namespace commands {
namespace {

using base::Json;
using journal::test::OtherProcess;
using journal::test::TempDir;
using namespace std::chrono_literals;

constexpr const char* kHeldExclusively =
    "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO meta VALUES ('held', '1');";

// The state a running program has: the money desk over the journal of `dir`,
// and the journal's start still to come.
struct Program {
  explicit Program(const std::filesystem::path& dir) {
    journal = journal::SaleJournal::open(dir);
    context.state = std::make_shared<AppState>();
    context.state->data_dir = dir;
    context.state->terminal = std::make_shared<terminal::TerminalSlot>();
    context.state->money = std::make_shared<money::MoneyDesk>(
        dir, dir / "sdk", context.state->terminal, journal, nullptr);
    context.state->journal_ready = ready;
    add_money_commands(table, context);
    add_terminal_commands(table, context);
    add_journal_commands(table, context);
  }
  base::Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    const core::CommandSpec* entry = table.find(name);
    if (!entry) return base::fail("no command " + name);
    return entry->handler(args);
  }

  CommandContext context;
  core::CommandTable table;
  std::shared_ptr<journal::SaleJournal> journal;
  std::shared_ptr<JournalReady> ready = std::make_shared<JournalReady>();
};

// An entry left asked (in doubt) by an earlier run, so the database exists.
void earlier_run(const std::filesystem::path& dir) {
  ASSERT_TRUE(journal::SaleJournal::open(dir)->begin(journal::test::sale("ch_earlier")));
}

void wait_until(const std::function<bool()>& holds, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!holds()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out waiting for " << what;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(JournalReady, EveryCommandOnTheJournalRunsOnThePool) {
  TempDir dir;
  Program program(dir.path());
  for (const char* name :
       {"money_status", "journal_today", "acknowledge_journal_problem", "record_sale",
        "record_refund", "retry_recording", "resolve_doubt", "terminal_pay", "terminal_refund"}) {
    const core::CommandSpec* spec = program.table.find(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, core::RunsOn::Task) << name << " would run on the window's thread";
  }
}

TEST(JournalReady, ADatabaseHeldAtStartIsWaitedOutAndTheCommandsWaitForIt) {
  TempDir dir;
  earlier_run(dir.path());
  OtherProcess other(dir.path() / journal::kDatabaseName, kHeldExclusively);
  ASSERT_TRUE(other.ok());
  Program program(dir.path());

  std::thread start([&] { prepare_journal(*program.journal, *program.ready, 60s); });
  auto today = std::async(std::launch::async, [&] { return program.call("journal_today"); });
  // The start has met the lock at least once and goes on trying.
  wait_until([&] { return program.journal->problem().has_value(); }, "the start to meet the lock");
  EXPECT_FALSE(program.ready->is_open());
  // The status answers at once: nothing runs yet, the program is getting ready.
  const auto early = program.call("money_status");
  ASSERT_TRUE(early.has_value()) << early.error();
  EXPECT_EQ((*early)["getting_ready"], true) << early->dump();
  EXPECT_TRUE((*early)["busy"].is_null()) << early->dump();
  EXPECT_TRUE((*early)["journal_problem"].is_null()) << early->dump();
  // The day's list waits for the journal rather than answering with the lock.
  EXPECT_EQ(today.wait_for(0s), std::future_status::timeout);

  other.release();
  const auto listed = today.get();
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(program.ready->is_open());
  EXPECT_TRUE(program.journal->prepared());
  EXPECT_TRUE((*listed)["journal_problem"].is_null()) << listed->dump();
  start.join();
  const auto later = program.call("money_status");
  ASSERT_TRUE(later.has_value()) << later.error();
  EXPECT_FALSE(later->contains("getting_ready")) << later->dump();
  EXPECT_TRUE((*later)["journal_problem"].is_null()) << later->dump();
  EXPECT_EQ((*later)["in_doubt"], 1) << later->dump();
}

TEST(JournalReady, ATroubleThatOutlastsThePatienceIsShown) {
  TempDir dir;
  earlier_run(dir.path());
  OtherProcess other(dir.path() / journal::kDatabaseName, kHeldExclusively);
  ASSERT_TRUE(other.ok());
  Program program(dir.path());
  prepare_journal(*program.journal, *program.ready, 0ms);
  ASSERT_TRUE(program.ready->is_open());
  const auto answered = program.call("money_status");
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_TRUE((*answered)["journal_problem"].is_object()) << answered->dump();
}

TEST(JournalReady, ADamagedDatabaseIsSetAsideWithoutWaiting) {
  TempDir dir;
  journal::test::write_text(dir.path() / journal::kDatabaseName,
                            std::string(8192, 'x'));  // not a database
  Program program(dir.path());
  constexpr auto patience = 60s;
  const auto began = std::chrono::steady_clock::now();
  prepare_journal(*program.journal, *program.ready, patience);
  EXPECT_LT(std::chrono::steady_clock::now() - began, patience);
  ASSERT_TRUE(program.ready->is_open());
  ASSERT_TRUE(program.journal->problem().has_value());
  EXPECT_EQ(program.journal->problem()->kind, journal::SaleJournal::ProblemKind::Corrupt);
  EXPECT_FALSE(program.journal->problem()->set_aside_database.empty());
  EXPECT_TRUE(program.journal->problem()->acknowledge());
}

TEST(JournalReady, NoStartToWaitForRunsAtOnce) {
  TempDir dir;
  Program program(dir.path());
  program.context.state->journal_ready = nullptr;
  const auto answered = program.call("money_status");
  ASSERT_TRUE(answered.has_value()) << answered.error();
  EXPECT_EQ((*answered)["in_doubt"], 0);
}

}  // namespace
}  // namespace commands
