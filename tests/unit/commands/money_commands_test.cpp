// The money desk's commands for the operator as the page calls them: the
// day's journal, the answer to a doubt (recorded in the stand-in billing
// service, signed by the operator) and the acknowledgement of an unreadable
// journal.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_table.hpp"
#include "core/settings.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "session/dev_service_suite.hpp"
#include "session/session_store.hpp"
#include "terminal/terminal_slot.hpp"
#include "../journal/journal_reads.hpp"

namespace commands {
namespace {

using base::Json;

// Settings are saved as org_demo in dev before the state is built, so entries and billing requests
// use them; the billing URL points at the dev service for each test.
class MoneyCommands : public test::DevServiceSuite {
 protected:
  void SetUp() override {
    service_->reset();
    ::setenv("TARVO_POS_API_URL", service_->base_url().c_str(), 1);
    core::Settings settings;
    settings.org_id = "org_demo";
    settings.mode = "dev";
    ASSERT_TRUE(core::save_settings(dir_.path(), settings));
    make_state();
  }
  void TearDown() override { ::unsetenv("TARVO_POS_API_URL"); }

  // Rebuilds the table, session, terminal slot, journal and money desk from the data directory;
  // starting from an empty table lets a test call this again after changing files and register the
  // journal commands afresh.
  void make_state() {
    table_ = core::CommandTable();
    context_.state = std::make_shared<AppState>();
    context_.state->data_dir = dir_.path();
    context_.state->session = session::SessionStore::load(dir_.path(), service_->accounts());
    context_.state->terminal = std::make_shared<terminal::TerminalSlot>();
    journal_ = journal::SaleJournal::open(dir_.path());
    context_.state->money = std::make_shared<money::MoneyDesk>(
        dir_.path(), dir_.path() / "sdk", context_.state->terminal, journal_,
        context_.state->session);
    add_journal_commands(table_, context_);
  }

  base::Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    const core::CommandSpec* entry = table_.find(name);
    if (!entry) return base::fail("no command " + name);
    return entry->handler(args);
  }

  void sign_in() {
    ASSERT_TRUE(service_->sign_in(*context_.state->session));
  }

  // A sale of ch_demo_1 whose answer never came.
  std::string doubt() {
    journal::Entry e;
    e.charge_id = "ch_demo_1";
    e.org_id = "org_demo";
    e.mode = "dev";
    e.amount = 1990;
    e.user_reference = "PEDIDO-1";
    e.method = "debit";
    e.predecessor = "";
    auto begun = journal_->begin(e);
    EXPECT_TRUE(begun.has_value());
    return begun ? begun->id : std::string();
  }

  test::TempDir dir_;
  CommandContext context_;
  core::CommandTable table_;
  std::shared_ptr<journal::SaleJournal> journal_;
};

TEST_F(MoneyCommands, TodayListsTheEntriesInTheAgreedShape) {
  // These three commands touch the journal, so each must be registered to run as a task rather
  // than on the window's thread.
  EXPECT_EQ(table_.find("journal_today")->runs, core::RunsOn::Task);
  EXPECT_EQ(table_.find("resolve_doubt")->runs, core::RunsOn::Task);
  EXPECT_EQ(table_.find("acknowledge_journal_problem")->runs, core::RunsOn::Task);

  const std::string id = doubt();
  const auto today = call("journal_today");
  ASSERT_TRUE(today.has_value()) << today.error();
  EXPECT_EQ((*today)["journal_problem"], nullptr);
  ASSERT_EQ((*today)["entries"].size(), 1u);
  Json entry = (*today)["entries"][0];
  // started_at depends on the clock, so it is only checked positive and erased before the entry is
  // compared whole; the sale's user_reference comes back as terminal_reference.
  EXPECT_GT(entry["started_at"].get<std::int64_t>(), 0);
  entry.erase("started_at");
  EXPECT_EQ(entry, Json({{"id", id},
                         {"charge_id", "ch_demo_1"},
                         {"kind", "sale"},
                         {"action", "charge"},
                         {"label", ""},
                         {"terminal_reference", "PEDIDO-1"},
                         {"amount", 1990},
                         {"method", "debit"},
                         {"installments", 1},
                         {"state", "in_doubt"},
                         {"transaction_code", ""},
                         {"note", ""},
                         {"resolved_by", ""},
                         {"resolved_at", 0}}));
  for (const char* key : {"day", "totals", "earliest_day"})
    EXPECT_TRUE(today->contains(key)) << key;
  // The totals count the one doubt by number and amount: count 1, amount 1990.
  EXPECT_EQ((*today)["totals"]["in_doubt"], Json({{"count", 1}, {"amount", 1990}}));
  // money_status lists the same entry among its open ones.
  const Json open = call("money_status").value()["open"][0];
  EXPECT_EQ(open["id"], id);
  EXPECT_EQ(open["method"], "debit");
  EXPECT_EQ(open["installments"], 1);
}

// A day the page names: YYYY-MM-DD of a date that exists, else a refusal
// that names the command or the day.
TEST_F(MoneyCommands, TodayTakesADayOrRefusesIt) {
  const auto named = call("journal_today", {{"day", "2026-03-09"}});
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ((*named)["day"], "2026-03-09");
  // Refused in turn: a number, a date that does not exist, a dotted form, an unpadded month and
  // day, and an empty string; each error must name the command or the day format in either
  // spelling.
  for (const Json& args : {Json{{"day", 5}}, Json{{"day", "2026-02-30"}}, Json{{"day", "9.3.2026"}},
                           Json{{"day", "2026-3-9"}}, Json{{"day", ""}}}) {
    SCOPED_TRACE(args.dump());
    const auto answer = call("journal_today", args);
    ASSERT_FALSE(answer.has_value());
    const bool named_it = answer.error().find("journal_today") != std::string::npos ||
                          answer.error().find("YYYY-MM-DD") != std::string::npos ||
                          answer.error().find("AAAA-MM-DD") != std::string::npos;
    EXPECT_TRUE(named_it) << answer.error();
  }
}

TEST_F(MoneyCommands, ResolveDoubtDecodesItsArguments) {
  const std::string id = doubt();
  const Json refused[] = {
      Json::object(),
      {{"entryId", id}},
      {{"entryId", 5}, {"charged", false}},
      {{"entryId", id}, {"charged", "yes"}},
      {{"entryId", id}, {"charged", true}, {"transactionCode", 42}},
  };
  // Each malformed argument set is refused naming the command and leaves the entry asked; a paid
  // sale without a code and an unknown id get the operator's translated texts instead.
  for (const Json& args : refused) {
    SCOPED_TRACE(args.dump());
    const auto answer = call("resolve_doubt", args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find("resolve_doubt"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(found(journal_->find(id)).status, journal::Status::Asked);
  // A sale the customer paid needs the code from the receipt.
  EXPECT_EQ(call("resolve_doubt", {{"entryId", id}, {"charged", true}}).error(),
            core::tr(money::texts::kCodeRequired));
  EXPECT_EQ(call("resolve_doubt", {{"entryId", "nope"}, {"charged", false}}).error(),
            core::tr(money::texts::kUnknownEntry));
}

TEST_F(MoneyCommands, AChargedAnswerIsRecordedInBillingAndSignedByTheOperator) {
  sign_in();
  const auto user = context_.state->session->current_user();
  ASSERT_TRUE(user.has_value());
  // The operator is the signed-in user's name, or the email when the name is empty, and the answer
  // is signed with it.
  const std::string operator_name = user->name.empty() ? user->email : user->name;
  ASSERT_FALSE(operator_name.empty());

  const std::string id = doubt();
  const auto answer =
      call("resolve_doubt", {{"entryId", id}, {"charged", true}, {"transactionCode", "TX-RECEIPT_1"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["state"], "recorded");
  EXPECT_EQ((*answer)["transaction_code"], "TX-RECEIPT_1");
  EXPECT_EQ((*answer)["resolved_by"], operator_name);
  // The dev service's control endpoint lists what billing recorded: exactly one record, for
  // ch_demo_1 with the receipt's code.
  const Json records = service_->control("GET", "/__control/records")["records"];
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["charge"], "ch_demo_1");
  EXPECT_EQ(records[0]["code"], "TX-RECEIPT_1");

  // Billing refuses the record (another code for a paid charge): the answer
  // stands, the entry awaits recording.
  const std::string second = doubt();
  // A second doubt on the same charge with another code is refused by billing, yet the command
  // still succeeds: the answer is kept as awaiting_recording with a non-empty note.
  const auto kept =
      call("resolve_doubt", {{"entryId", second}, {"charged", true}, {"transactionCode", "TX-2"}});
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ((*kept)["state"], "awaiting_recording");
  EXPECT_FALSE((*kept)["note"].get<std::string>().empty());
}

TEST_F(MoneyCommands, AnUnreadableJournalIsShownUntilAcknowledged) {
  // A journal file of unparsable text, with the state rebuilt to open it, gives the problem the
  // status reports.
  std::ofstream(dir_.path() / journal::kFileName) << "[garbage";
  make_state();
  const Json problem = call("money_status").value()["journal_problem"];
  ASSERT_TRUE(problem.is_object());
  // The old journal stays as it was until acknowledged; the operator's text
  // names no file.
  EXPECT_EQ(problem["kind"], "old_journal");
  EXPECT_EQ(problem["acknowledge"], true);
  EXPECT_EQ(problem["text"].get<std::string>().find(journal::kFileName), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / journal::kFileName));
  // journal_today reports the same problem object until acknowledged; afterwards both the
  // acknowledgement's answer and journal_today carry null, and the answer still includes the open
  // entries.
  EXPECT_EQ(call("journal_today").value()["journal_problem"], problem);
  const auto acknowledged = call("acknowledge_journal_problem");
  ASSERT_TRUE(acknowledged.has_value()) << acknowledged.error();
  EXPECT_EQ((*acknowledged)["journal_problem"], nullptr);
  EXPECT_TRUE(acknowledged->contains("open"));
  EXPECT_EQ(call("journal_today").value()["journal_problem"], nullptr);
}

}  // namespace
}  // namespace commands
