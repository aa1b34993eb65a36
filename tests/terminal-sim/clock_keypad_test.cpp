// The terminal's own clock and keypad: a clock set apart from the PC's shows
// in the date and time of its records (never in the ledger, which keeps the
// real time); a sale made on the keypad becomes the last sale and enters the
// ledger as any other; and a sale the SDK gave up on commits at its time
// unless a new request comes first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "sdk_fixture.hpp"

namespace {
using namespace simtest;
using Json = nlohmann::json;

constexpr long long kHour = 3600;
constexpr long long kSlack = 120;  // seconds between reading the clock and the sale

// The record's local date and time as unix seconds.
long long record_time(const Record& r) {
  std::tm tm{};
  if (std::sscanf(text(r, kDate).c_str(), "%d/%d/%d", &tm.tm_mday, &tm.tm_mon, &tm.tm_year) != 3 ||
      std::sscanf(text(r, kTime).c_str(), "%d:%d:%d", &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 3)
    return 0;
  tm.tm_mon -= 1;
  tm.tm_year -= 1900;
  tm.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&tm));
}

class ClockAndKeypad : public SdkWithTerminal {
 protected:
  Json ledger() { return Json::parse(control("ledger")); }
  static long long now() { return static_cast<long long>(std::time(nullptr)); }
};

// The clock set by option, then by control line, both ways; the record's
// date and time follow it, the ledger's time does not.
TEST_F(ClockAndKeypad, RecordsCarryTheTerminalsClock) {
  start("approve", {"--clock-offset-s", "-3600"});
  auto sdk = connect();
  struct Case {
    const char* line;  // control line, or none: the option's offset
    long long offset;
  };
  const Case cases[] = {
      {nullptr, -kHour}, {"clock 3600", kHour}, {"clock +7200", 2 * kHour}, {"clock 0", 0}};
  std::size_t made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "--clock-offset-s -3600");
    if (c.line) ASSERT_EQ(control(c.line), "ok");
    Record sale;
    long long before = now();
    ASSERT_EQ(pay(*sdk, sale), 0);
    long long shown = record_time(sale);
    EXPECT_GE(shown, before + c.offset - 1);
    EXPECT_LE(shown, now() + c.offset + 1);

    Record last(kRecordSize, 0);
    ASSERT_EQ(sdk->last_approved(last.data()), 0);
    EXPECT_EQ(text(last, kDate), text(sale, kDate));
    EXPECT_EQ(text(last, kTime), text(sale, kTime));

    const Json sales = ledger()["sales"];
    ASSERT_EQ(sales.size(), ++made);
    EXPECT_GE(sales.back()["time"].get<long long>(), before);
    EXPECT_LE(sales.back()["time"].get<long long>(), now());
  }
  for (const char* bad : {"clock", "clock soon", "clock 12x", "clock 999999999999",
                          "clock -999999999999"})
    EXPECT_EQ(control(bad), "error bad clock offset") << bad;
}

// A keypad sale, then a refund of it through the SDK; lines it refuses.
TEST_F(ClockAndKeypad, KeypadSaleIsTheLastSaleAndInTheLedger) {
  start("approve", {"--clock-offset-s", "-3600"});
  auto sdk = connect();
  Record paid;
  ASSERT_EQ(pay(*sdk, paid, "1990", "REF-SDK"), 0);

  const std::string reply = control("keypad-sale KP-7_b 2500");
  ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  const std::string code = reply.substr(3);
  EXPECT_EQ(code.size(), 32u);
  EXPECT_NE(code, text(paid, kTransactionCode));
  EXPECT_NE(control("status").find(" last=" + code + " "), std::string::npos);

  Record last(kRecordSize, 0);
  ASSERT_EQ(sdk->last_approved(last.data()), 0);
  EXPECT_EQ(text(last, kTransactionCode), code);
  EXPECT_EQ(text(last, kUserReference), "KP-7_b");
  EXPECT_EQ(text(last, kMessage), "TRANSA\xC7\xC3O APROVADA");
  EXPECT_NEAR(record_time(last), now() - kHour, kSlack);

  Json sales = ledger()["sales"];
  ASSERT_EQ(sales.size(), 2u);
  EXPECT_EQ(sales[1]["code"], code);
  EXPECT_EQ(sales[1]["reference"], "KP-7_b");
  EXPECT_EQ(sales[1]["amount"], 2500);
  EXPECT_NEAR(sales[1]["time"].get<long long>(), now(), kSlack);

  Record refund(kRecordSize, 0);
  ASSERT_EQ(sdk->cancel_transaction(refund.data()), 0);
  const Json book = ledger();
  EXPECT_EQ(book["sales"][1]["refunded"], true);
  ASSERT_EQ(book["refunds"].size(), 1u);
  EXPECT_EQ(book["refunds"][0]["sale"], code);
  EXPECT_EQ(book["refunds"][0]["amount"], 2500);

  const std::string refused =
      "error keypad-sale takes a reference (1-10 letters, digits, - or _) and an amount";
  for (const char* bad : {"keypad-sale", "keypad-sale KP1", "keypad-sale KP1 0",
                          "keypad-sale KP1 -5", "keypad-sale KP1 12.50", "keypad-sale KP1 ",
                          "keypad-sale REF-TOO-LONG 100", "keypad-sale K=1 100",
                          "keypad-sale K\xC7 100", "keypad-sale KP1 1234567890123"})
    EXPECT_EQ(control(bad), refused) << bad;
  EXPECT_EQ(ledger()["sales"].size(), 2u) << "a refused line sold something";
}

// A customer slower than the SDK's card wait. The SDK gives up; nothing new
// is asked, so the terminal goes on: while its answers are still to come the
// keypad is taken, and at the answer's time the sale commits, unheard.
TEST_F(ClockAndKeypad, SaleTheSdkGaveUpOnCommitsWhenNothingElseIsAsked) {
  env_.set("TARVO_SIM_CARD_WAIT_MS", "300");
  start("slow", {"--delay-ms", "1500"});
  auto sdk = connect();
  Record given_up;
  EXPECT_EQ(pay(*sdk, given_up, "4200", "REF-SLOW"), -1019);
  EXPECT_EQ(control("keypad-sale KP-BUSY 100"), "error busy");

  std::string status;
  for (;;) {  // waits on the terminal's state, asked every 20 ms
    status = control("status");
    if (status.find(" last=- ") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Json sales = ledger()["sales"];
  ASSERT_EQ(sales.size(), 1u);
  EXPECT_EQ(sales[0]["reference"], "REF-SLOW");
  EXPECT_NE(status.find(" last=" + sales[0]["code"].get<std::string>() + " "),
            std::string::npos);
  EXPECT_EQ(control("keypad-sale KP-FREE 100").rfind("ok ", 0), 0u);
}

}  // namespace
