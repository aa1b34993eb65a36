// The terminal's fault scenarios through the real SDK stand-in: what the SDK
// answers, what the terminal's last sale is afterwards and what its ledger
// says it really did.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "sdk_fixture.hpp"

namespace {
using namespace simtest;
using Json = nlohmann::json;

constexpr int kTimeout = -1019;
constexpr int kNoTransaction = -1018;
constexpr int kNotReady = -1003;

class TerminalFaults : public SdkWithTerminal {
 protected:
  Json ledger() { return Json::parse(control("ledger")); }

  // The terminal's last sale as GetLastApprovedTransactionStatus answers it.
  static int last(Sdk& sdk, std::string* code = nullptr) {
    Record r(kRecordSize, 0);
    int rc = sdk.last_approved(r.data());
    if (code) *code = text(r, kTransactionCode);
    return rc;
  }

  static void expect_recent(const Json& entry) {
    long long now = static_cast<long long>(std::time(nullptr));
    EXPECT_LE(entry["time"].get<long long>(), now);
    EXPECT_GE(entry["time"].get<long long>(), now - 60);
  }
};

// One terminal, the payment scenarios in a row: the SDK's code; a dropped line
// that hears nothing, not even the greeting of a new connection, until it is
// brought back; and the sale in LAST and in the ledger either way.
TEST_F(TerminalFaults, SalesTheSdkDidNotHearOfAreStillMadeAndReported) {
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "1000");
  env_.set("TARVO_SIM_HELLO_WAIT_MS", "500");
  start("approve", {"--delay-ms", "300"});
  auto sdk = connect();
  struct Case {
    const char* scenario;
    const char* amount;
    const char* reference;
    int pay_code;
    const char* line_back;  // control line that brings the dropped line back, or none
  };
  const Case cases[] = {
      {"complete-anyway", "1990", "REF-A", 0, nullptr},
      {"lost-answer", "2500", "REF-B", kTimeout, nullptr},
      {"line-drop", "700", "REF-C", kTimeout, "line up"},
      {"line-drop", "42", "REF-D", kTimeout, "scenario approve"},
  };
  std::size_t made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " " + c.reference);
    scenario(c.scenario);
    Record paid;
    EXPECT_EQ(pay(*sdk, paid, c.amount, c.reference), c.pay_code);
    if (c.line_back) {
      EXPECT_NE(control("status").find(" line=down"), std::string::npos);
      EXPECT_EQ(last(*sdk), kTimeout);
      sdk.reset();  // as after a failed payment: unload, connect again
      sdk = std::make_unique<Sdk>(sdk_dir_, true);
      EXPECT_EQ(init(*sdk), kNotReady) << "the greeting goes unanswered";
      ASSERT_EQ(control(c.line_back), "ok");
      EXPECT_NE(control("status").find(" line=up"), std::string::npos);
      EXPECT_EQ(init(*sdk), 0);
    }
    std::string code;
    ASSERT_EQ(last(*sdk, &code), 0);
    if (c.pay_code == 0) EXPECT_EQ(code, text(paid, kTransactionCode));

    const Json sales = ledger()["sales"];
    ASSERT_EQ(sales.size(), ++made);
    const Json& sale = sales.back();
    EXPECT_EQ(sale["code"], code);
    EXPECT_EQ(sale["reference"], c.reference);
    EXPECT_EQ(sale["amount"], std::stoll(c.amount));
    EXPECT_EQ(sale["refunded"], false);
    expect_recent(sale);
  }
  EXPECT_EQ(ledger()["refunds"], Json::array());
}

// The SDK gives up on a sale the host is still authorising: the sale is not
// made yet when the SDK returns, commits at its time all the same, and a LAST
// sent meanwhile is answered only after it, with that sale.
TEST_F(TerminalFaults, CompleteAnywayOutlivesTheSdkGivingUp) {
  start("complete-anyway", {"--delay-ms", "1500"});
  auto sdk = connect();
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "200");
  Record paid;
  ASSERT_EQ(pay(*sdk, paid, "1234", "REF-GIVEUP"), kTimeout);
  EXPECT_EQ(text(paid, kTransactionCode), "");
  EXPECT_NE(control("status").find(" last=- "), std::string::npos) << "committed too early";
  EXPECT_EQ(ledger()["sales"], Json::array());

  env_.set("TARVO_SIM_RESULT_WAIT_MS", "5000");
  std::string code;
  ASSERT_EQ(last(*sdk, &code), 0);
  const Json sales = ledger()["sales"];
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["code"], code);
  EXPECT_EQ(sales[0]["reference"], "REF-GIVEUP");
  EXPECT_EQ(sales[0]["amount"], 1234);
}

// Refunds whose answer never reaches the SDK: the refund is made, the sale is
// marked refunded and is no longer the last sale; a plain refund for contrast.
TEST_F(TerminalFaults, RefundsTheSdkDidNotHearOfAreStillMade) {
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "1000");
  start("approve");
  auto sdk = connect();
  struct Case {
    const char* scenario;
    int refund_code;
    const char* line_back;
  };
  const Case cases[] = {
      {"approve", 0, nullptr},
      {"refund-lost-answer", kTimeout, nullptr},
      {"refund-line-drop", kTimeout, "line up"},
      {"refund-line-drop", kTimeout, "scenario approve"},
  };
  std::size_t made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario("approve");
    Record sale;
    ASSERT_EQ(pay(*sdk, sale, "3100", "REF-R"), 0);
    scenario(c.scenario);
    Record refund(kRecordSize, 0);
    EXPECT_EQ(sdk->cancel_transaction(refund.data()), c.refund_code);
    if (c.line_back) {
      EXPECT_EQ(last(*sdk), kTimeout);
      ASSERT_EQ(control(c.line_back), "ok");
    }
    EXPECT_EQ(last(*sdk), kNoTransaction);
    EXPECT_EQ(sdk->cancel_transaction(refund.data()), kNoTransaction) << "refunded only once";

    const Json book = ledger();
    ASSERT_EQ(book["refunds"].size(), ++made);
    const Json& refunded = book["refunds"].back();
    const std::string sale_code = text(sale, kTransactionCode);
    EXPECT_EQ(refunded["sale"], sale_code);
    EXPECT_NE(refunded["code"], sale_code);
    EXPECT_EQ(refunded["reference"], "REF-R");
    EXPECT_EQ(refunded["amount"], 3100);
    expect_recent(refunded);
    ASSERT_EQ(book["sales"].size(), made);
    EXPECT_EQ(book["sales"].back()["code"], sale_code);
    EXPECT_EQ(book["sales"].back()["refunded"], true);
  }
}

// The line drops after the card, before the host authorised: the SDK hears
// nothing more, and once the line is back the last sale is the one before.
TEST_F(TerminalFaults, LineDropBeforeTheSaleMakesNone) {
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "300");
  start("approve");
  auto sdk = connect();
  Record before;
  ASSERT_EQ(pay(*sdk, before, "500", "REF-PREV"), 0);
  scenario("line-drop-before-sale");
  Record dropped;
  EXPECT_EQ(pay(*sdk, dropped, "600", "REF-DROP"), kTimeout);
  EXPECT_EQ(last(*sdk), kTimeout) << "the line is down";
  ASSERT_EQ(control("line up"), "ok");
  std::string code;
  ASSERT_EQ(last(*sdk, &code), 0);
  EXPECT_EQ(code, text(before, kTransactionCode));
  const Json sales = ledger()["sales"];
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["reference"], "REF-PREV");
}

// The control line alone: a line taken down answers nothing until it is up.
TEST_F(TerminalFaults, LineDownIsDeafUntilUp) {
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "300");
  start("approve");
  auto sdk = connect();
  Record sale;
  ASSERT_EQ(pay(*sdk, sale), 0);
  ASSERT_EQ(control("line down"), "ok");
  EXPECT_EQ(control("line sideways"), "error line takes up or down");
  EXPECT_EQ(last(*sdk), kTimeout);
  ASSERT_EQ(control("line up"), "ok");
  std::string code;
  EXPECT_EQ(last(*sdk, &code), 0);
  EXPECT_EQ(code, text(sale, kTransactionCode));
}

// A restart: the terminal loses its last sale and hears the connection that
// was open before no more (its requests go unanswered) until a new one
// greets it; the ledger keeps what was made. `forget` only forgets the sale.
TEST_F(TerminalFaults, ARestartedTerminalForgetsItsLastSaleAndWantsANewConnection) {
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "300");
  start("approve");
  auto sdk = connect();
  Record sale;
  ASSERT_EQ(pay(*sdk, sale), 0);
  ASSERT_EQ(control("forget"), "ok");
  EXPECT_EQ(last(*sdk), kNoTransaction) << "forget keeps the connection";
  ASSERT_EQ(pay(*sdk, sale), 0);

  EXPECT_EQ(control("restart now"), "error restart takes nothing");
  ASSERT_EQ(control("restart"), "ok");
  EXPECT_NE(control("status").find(" last=- line=up"), std::string::npos) << control("status");
  ASSERT_EQ(control("requests clear"), "ok");
  EXPECT_EQ(last(*sdk), kTimeout) << "the old connection is not heard";
  EXPECT_EQ(pay(*sdk, sale), kTimeout);
  sdk.reset();
  sdk = connect();
  EXPECT_EQ(last(*sdk), kNoTransaction);
  EXPECT_EQ(control_lines("requests").size(), 4u);  // LAST, PAY, HELO, LAST
  ASSERT_EQ(pay(*sdk, sale, "700", "REF-AFTER"), 0);
  std::string code;
  EXPECT_EQ(last(*sdk, &code), 0);
  EXPECT_EQ(code, text(sale, kTransactionCode));
  EXPECT_EQ(ledger()["sales"].size(), 3u);  // the two before the restart, the one after
}

}  // namespace
