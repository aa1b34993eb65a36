// The terminal's and the money's entries in the command table (commands/terminal_commands.cpp,
// commands/money_commands.cpp): which run inline, how their
// arguments are decoded, and what reaches the SDK. A payment pays the charge
// as the stand-in billing service holds it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/command_table.hpp"
#include "core/settings.hpp"
#include "money/money_desk.hpp"
#include "session/charge_terms.hpp"
#include "session/dev_service_suite.hpp"
#include "session/session_store.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/terminal_test_support.hpp"

namespace commands {
namespace {

using base::Json;
using terminal_test::ScopedEnv;
using Env = std::map<std::string, std::string>;

// SetUp builds the SDK folder and writes a port. It then reads the settings back before setting
// org and mode, so the save keeps what the folder already held. After that it signs in and builds
// the terminal slot and a MoneyDesk over a sale journal in the same data folder.
class TerminalCommands : public test::DevServiceSuite {
 protected:
  void SetUp() override {
    service_->reset();
    terminal_test::make_sdk_folder(tmp_.path() / "sdk", FAKE_SDK_full_PATH);
    terminal_test::write_port(tmp_.path() / "data", "rfcomm0");
    core::Settings settings = core::load_settings(tmp_.path() / "data");
    settings.org_id = "org_demo";
    settings.mode = "dev";
    ASSERT_TRUE(core::save_settings(tmp_.path() / "data", settings));
    context_.state = std::make_shared<commands::AppState>();
    context_.state->data_dir = tmp_.path() / "data";
    context_.state->sdk_dir = tmp_.path() / "sdk";
    context_.state->session =
        session::SessionStore::load(context_.state->data_dir, service_->accounts());
    ASSERT_TRUE(service_->sign_in(*context_.state->session));
    context_.state->terminal = std::make_shared<terminal::TerminalSlot>();
    context_.state->money = std::make_shared<money::MoneyDesk>(
        context_.state->data_dir, context_.state->sdk_dir, context_.state->terminal,
        journal::SaleJournal::open(context_.state->data_dir), nullptr);
    add_terminal_commands(table_, context_);
    add_money_commands(table_, context_);
  }

  // Posting to the service's control path stores the charge, so the billing GET for that id
  // returns it.
  void put_charge(const Json& charge) {
    service_->control("POST", "/__control/charges", charge.dump());
  }
  // The page's arguments for a payment.
  static Json pay_args(const std::string& id, std::int64_t amount, const char* method,
                       int installments) {
    return {{"chargeId", id}, {"amount", amount}, {"userReference", "PAGE"},
            {"method", method}, {"installments", installments}};
  }
  // rfind at position 0 is a prefix test: only SDK log lines that start a payment are kept.
  std::vector<std::string> payments() {
    std::vector<std::string> found;
    for (const auto& line : sdk_calls())
      if (line.rfind("SimplePaymentTransaction", 0) == 0) found.push_back(line);
    return found;
  }

  // An unknown name comes back as a failure rather than a null dereference.
  base::Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    const core::CommandSpec* entry = table_.find(name);
    if (!entry) return base::fail("no command " + name);
    return entry->handler(args);
  }
  core::RunsOn runs(const std::string& name) { return table_.find(name)->runs; }
  std::vector<std::string> sdk_calls() { return terminal_test::read_lines(calls_); }

  terminal_test::TempDir tmp_;
  std::filesystem::path calls_ = tmp_.path() / "calls.txt";
  // env_ is declared after tmp_ and calls_ because its values use both. FAKE_SDK_CALLS names the
  // log that sdk_calls reads, and the sysroot points at an empty folder.
  ScopedEnv env_{Env{{"FAKE_SDK_CALLS", calls_.string()},
                     {"TARVO_POS_SYSROOT", (tmp_.path() / "root").string()},
                     {"TARVO_POS_API_URL", service_->base_url()}}};
  CommandContext context_;
  core::CommandTable table_;
};

// The cancel flag is cleared first so a value left by an earlier test cannot show. A cancel with
// nothing running answers null and leaves the flag false, and a non-string chargeId is named in
// the error.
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

// Each case breaks exactly one argument: 1990.0 is a float although equal in value, "Credit"
// differs only in case, and the others are a numeric reference, negative or missing instalments,
// and a missing chargeId. Each error names the argument in backticks plus the command, and no SDK
// line is written. The valid debit payment then shows type=2 and the reference R.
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

  put_charge({{"id", "ch_1"}, {"status", "PENDING"}, {"amount", 1990},
              {"tap_to_pay", {{"type", "debit"}, {"user_reference", "R"}}}});
  const auto paid = call("terminal_pay", pay_args("ch_1", 1990, "debit", 1));
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
  EXPECT_EQ(sdk_calls().back(),
            "SimplePaymentTransaction type=2 installment_type=1 installments=1 amount=1990 "
            "zero-filled ref=R zero-filled record=zero");
}

// The terminal gets the charge billing holds, never the page's own figures:
// a page that asks for another amount, method or instalments is refused
// before the terminal is asked, and so is a charge the shell cannot read.
TEST_F(TerminalCommands, ThePaymentIsTheChargeBillingHolds) {
  // ch_held is a 1990 credit charge in 3 instalments with billing's own reference. ch_text gives
  // its amount as text.
  put_charge({{"id", "ch_held"}, {"status", "PENDING"}, {"amount", 1990}, {"description", "Corte"},
              {"tap_to_pay", {{"type", "credit"}, {"installments", 3}, {"user_reference", "PED1042"}}}});
  put_charge({{"id", "ch_text"}, {"status", "PENDING"}, {"amount", "1990"}});
  struct Case {
    const char* name;
    Json args;
    std::string refusal;
  };
  const std::string changed =
      "The charge in Billing isn't the one on the screen (another amount or other terms). "
      "Nothing was charged — open the charge again.";
  // Refusal needs only one figure to differ; 1991 against 1990 is enough.
  const Case cases[] = {
      {"another amount", pay_args("ch_held", 1000, "credit", 3), changed},
      {"one cent more", pay_args("ch_held", 1991, "credit", 3), changed},
      {"another method", pay_args("ch_held", 1990, "debit", 1), changed},
      {"voucher", pay_args("ch_held", 1990, "voucher", 3), changed},
      {"other instalments", pay_args("ch_held", 1990, "credit", 1), changed},
      {"an amount billing gives as text", pay_args("ch_text", 1990, "credit", 1),
       "The charge in Billing can't be paid as it stands (its amount or terms can't be read). "
       "Nothing was charged."},
      {"a charge billing does not have", pay_args("ch_gone", 1990, "credit", 1),
       "not_found"},
      {"an id past the bound", pay_args(std::string(200, 'x'), 1990, "credit", 1),
       "The charge's id could not be used (empty or too long). Nothing was charged."},
  };
  // After all the refusals there is no payment line, and the desk holds no open operation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = call("terminal_pay", c.args);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.refusal);
  }
  EXPECT_TRUE(payments().empty());
  EXPECT_TRUE(context_.state->money->status()["open"].empty());

  // The page's figures agree: billing's are paid, and billing's reference
  // (the page's own is not used). The link's escapes name the same charge.
  const auto paid = call("terminal_pay", pay_args("ch%5fheld", 1990, "credit", 3));
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
  ASSERT_EQ(payments().size(), 1u);
  EXPECT_NE(payments()[0].find("type=1 "), std::string::npos) << payments()[0];
  EXPECT_NE(payments()[0].find("installments=3 amount=1990 "), std::string::npos) << payments()[0];
  EXPECT_NE(payments()[0].find("ref=PED1042 "), std::string::npos) << payments()[0];
  EXPECT_EQ(service_->last_request()["path"], "/charges/ch_held");
  const auto read = context_.state->money->journal().latest("ch_held", journal::Kind::Sale);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_TRUE(read->has_value());
  const auto& entry = *read;
  EXPECT_EQ(entry->user_reference, "PED1042");
  EXPECT_EQ(entry->amount, 1990);
}

// A user reference of megabytes from billing: the payment goes on, the
// terminal gets its first ten bytes and the journal a bounded start.
TEST_F(TerminalCommands, AHugeUserReferenceIsBoundedAtTheShell) {
  // The reference is 10 bytes followed by 6 << 20 = 6,291,456 more. The terminal line shows only
  // "BIGREF0001", and the journal keeps at most kLongestReference bytes from the start.
  const std::string huge = "BIGREF0001" + std::string(std::size_t{6} << 20, 'r');
  put_charge({{"id", "ch_big"}, {"status", "PENDING"}, {"amount", 700},
              {"tap_to_pay", {{"type", "credit"}, {"installments", 1}, {"user_reference", huge}}}});
  const auto paid = call("terminal_pay", pay_args("ch_big", 700, "credit", 1));
  ASSERT_TRUE(paid.has_value()) << paid.error();
  EXPECT_EQ((*paid)["outcome"], "approved");
  ASSERT_EQ(payments().size(), 1u);
  EXPECT_NE(payments()[0].find("ref=BIGREF0001 zero-filled"), std::string::npos) << payments()[0];
  const auto read = context_.state->money->journal().latest("ch_big", journal::Kind::Sale);
  ASSERT_TRUE(read.has_value()) << read.error();
  ASSERT_TRUE(read->has_value());
  const auto& entry = *read;
  EXPECT_LE(entry->user_reference.size(), session::kLongestReference);
  EXPECT_TRUE(entry->user_reference.starts_with("BIGREF0001rrr"));
}

// connect_terminal answers the SDK's version text and leaves the slot connected.
TEST_F(TerminalCommands, ConnectAndRefundAnswerTextsAndRejections) {
  EXPECT_EQ(call("connect_terminal").value(), Json("fake-1.0"));
  EXPECT_TRUE(context_.state->terminal->connected());
  // A code that is not this charge's sale is refused before the terminal is
  // asked; this charge's sale, when it is not the terminal's last, by the
  // terminal's refund.
  const std::size_t calls = sdk_calls().size();
  // With no sale for ch_1 in the journal, T1 is refused, and the SDK call count is unchanged.
  const auto untied = call("terminal_refund", {{"chargeId", "ch_1"}, {"transactionCode", "T1"}});
  ASSERT_FALSE(untied.has_value());
  EXPECT_EQ(sdk_calls().size(), calls);
  journal::Entry sale;
  sale.charge_id = "ch_1";
  journal::SaleJournal& journal = context_.state->money->journal();
  // A sale for ch_1 recorded with code T1 lets the refund get past the journal check to the
  // terminal's own refusal. A missing transactionCode is named in the error.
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
