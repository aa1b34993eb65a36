// The terminal's entries in the command table: which run inline, how their
// arguments are decoded, and what reaches the SDK.
#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "money/money_desk.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/terminal_test_support.hpp"

namespace commands {
namespace {

using base::Json;
using terminal_test::ScopedEnv;
using Env = std::map<std::string, std::string>;

class TerminalCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal_test::make_sdk_folder(tmp_.path() / "sdk", FAKE_SDK_full_PATH);
    terminal_test::write_port(tmp_.path() / "data", "rfcomm0");
    context_.state = std::make_shared<commands::AppState>();
    context_.state->data_dir = tmp_.path() / "data";
    context_.state->sdk_dir = tmp_.path() / "sdk";
    context_.state->terminal = std::make_shared<terminal::TerminalSlot>();
    context_.state->money = std::make_shared<money::MoneyDesk>(
        context_.state->data_dir, context_.state->sdk_dir, context_.state->terminal,
        journal::SaleJournal::open(context_.state->data_dir), nullptr);
    add_terminal_commands(table_, context_);
  }

  base::Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    const core::CommandSpec* entry = table_.find(name);
    if (!entry) return base::fail("no command " + name);
    return entry->handler(args);
  }
  core::RunsOn runs(const std::string& name) { return table_.find(name)->runs; }
  std::vector<std::string> sdk_calls() { return terminal_test::read_lines(calls_); }

  terminal_test::TempDir tmp_;
  std::filesystem::path calls_ = tmp_.path() / "calls.txt";
  ScopedEnv env_{Env{{"FAKE_SDK_CALLS", calls_.string()},
                     {"TARVO_POS_SYSROOT", (tmp_.path() / "root").string()}}};
  CommandContext context_;
  core::CommandTable table_;
};

TEST_F(TerminalCommands, RunWhereTheyBelong) {
  EXPECT_EQ(runs("connect_terminal"), core::RunsOn::Task);
  EXPECT_EQ(runs("terminal_pay"), core::RunsOn::Task);
  EXPECT_EQ(runs("terminal_refund"), core::RunsOn::Task);
  EXPECT_EQ(runs("cancel_terminal"), core::RunsOn::Inline);
  EXPECT_EQ(runs("list_ports"), core::RunsOn::Inline);

  // Nothing runs: a cancel answers null and leaves nothing behind for the
  // next operation to trip over.
  terminal::cancel_requested().store(false);
  EXPECT_EQ(call("cancel_terminal").value(), Json(nullptr));
  EXPECT_EQ(call("cancel_terminal", {{"chargeId", "ch_1"}}).value(), Json(nullptr));
  EXPECT_FALSE(terminal::cancel_requested().load());
  EXPECT_NE(call("cancel_terminal", {{"chargeId", 5}}).error().find("chargeId"), std::string::npos);
  EXPECT_EQ(call("list_ports").value(), Json::array());  // no ports under the root
}

TEST_F(TerminalCommands, PaymentArgumentsAreStrictAndCheckedBeforeTheTerminal) {
  struct Case {
    Json args;
    std::string rejected;  // the argument named in the rejection; "" when accepted
  };
  const Case cases[] = {
      {{{"chargeId", "ch_1"}, {"amount", 1990.0}, {"userReference", "R"}, {"method", "credit"}, {"installments", 1}},
       "amount"},
      {{{"chargeId", "ch_1"}, {"amount", 1990}, {"userReference", "R"}, {"method", "Credit"}, {"installments", 1}},
       "method"},
      {{{"chargeId", "ch_1"}, {"amount", 1990}, {"userReference", 5}, {"method", "credit"}, {"installments", 1}},
       "userReference"},
      {{{"chargeId", "ch_1"}, {"amount", 1990}, {"userReference", "R"}, {"method", "debit"}, {"installments", -1}},
       "installments"},
      {{{"chargeId", "ch_1"}, {"amount", 1990}, {"userReference", "R"}, {"method", "debit"}}, "installments"},
      {{{"amount", 1990}, {"userReference", "R"}, {"method", "debit"}, {"installments", 1}},
       "chargeId"},
  };
  for (const Case& c : cases) {
    const auto reply = call("terminal_pay", c.args);
    ASSERT_FALSE(reply.has_value()) << c.args.dump();
    EXPECT_NE(reply.error().find("`" + c.rejected + "`"), std::string::npos) << reply.error();
    EXPECT_NE(reply.error().find("terminal_pay"), std::string::npos) << reply.error();
  }
  EXPECT_TRUE(sdk_calls().empty());

  const auto paid = call("terminal_pay", {{"chargeId", "ch_1"},
                                          {"amount", -5},
                                          {"userReference", "R"},
                                          {"method", "voucher"},
                                          {"installments", 4}});
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
  EXPECT_EQ(sdk_calls().back(),
            "SimplePaymentTransaction type=3 installment_type=1 installments=1 amount=-5 "
            "zero-filled ref=R zero-filled record=zero");
}

TEST_F(TerminalCommands, ConnectAndRefundAnswerTextsAndRejections) {
  EXPECT_EQ(call("connect_terminal").value(), Json("fake-1.0"));
  EXPECT_TRUE(context_.state->terminal->connected());
  // A code that is not this charge's sale is refused before the terminal is
  // asked; this charge's sale, when it is not the terminal's last, by the
  // terminal's refund.
  const std::size_t calls = sdk_calls().size();
  const auto untied = call("terminal_refund", {{"chargeId", "ch_1"}, {"transactionCode", "T1"}});
  ASSERT_FALSE(untied.has_value());
  EXPECT_EQ(sdk_calls().size(), calls);
  journal::Entry sale;
  sale.charge_id = "ch_1";
  journal::SaleJournal& journal = context_.state->money->journal();
  const auto begun = journal.begin(sale);
  ASSERT_TRUE(begun.has_value());
  ASSERT_TRUE(journal.update(begun->id, [](journal::Entry& e) {
    e.status = journal::Status::Recorded;
    e.result = {{"transaction_code", "T1"}};
  }));
  const auto refused = call("terminal_refund", {{"chargeId", "ch_1"}, {"transactionCode", "T1"}});
  EXPECT_EQ(refused.error().rfind("This isn't the last sale", 0), 0u) << refused.error();
  EXPECT_NE(call("terminal_refund", {{"chargeId", "ch_1"}}).error().find("transactionCode"),
            std::string::npos);
}

}  // namespace
}  // namespace commands
