// The money desk against the real SDK stand-in and its BTSerial, talking to
// the simulated terminal over a pseudo-terminal: one operation at a time,
// sales the terminal made without answering found again, nothing charged
// twice, cancels that reach only their own operation, and recording in the
// stand-in billing service.
#include "money/money_desk.hpp"

#include <gtest/gtest.h>

#include "money/desk_fixture.hpp"

namespace money {
namespace {

using namespace desk_test;
using base::Json;
using journal::Kind;
using journal::Status;
using terminal_test::ScopedEnv;
using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

TEST_F(Desk, ApprovedSaleIsJournaledAndAnsweredOnceMore) {
  const auto answer = pay("ch_1");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  ASSERT_EQ((*answer)["outcome"], "approved") << answer->dump();
  EXPECT_EQ((*answer)["recovered"], false);
  const std::string code = (*answer)["result"]["transaction_code"];
  EXPECT_FALSE(code.empty());

  const auto entry = latest("ch_1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, Status::Approved);
  EXPECT_EQ(entry->transaction_code(), code);
  EXPECT_EQ(entry->result, (*answer)["result"]);
  EXPECT_EQ(entry->amount, 1990);
  EXPECT_EQ(entry->org_id, "org_demo");
  EXPECT_EQ(entry->mode, "dev");
  EXPECT_EQ(desk_->status()["awaiting_recording"], 1);
  EXPECT_EQ(desk_->status()["busy"], nullptr);

  // The page asks again (a reload, a second link): the kept sale answers,
  // the terminal is not asked.
  sim("line down");
  const auto again = pay("ch_1");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["outcome"], "approved");
  EXPECT_EQ((*again)["recovered"], true);
  EXPECT_EQ((*again)["result"], (*answer)["result"]);
  EXPECT_EQ(ledger()["sales"].size(), 1u);
}

// The terminal made the sale but its answer never reached the program.
TEST_F(Desk, ASaleMadeWithoutAnAnswerIsFoundInTheLastSale) {
  auto wait = short_result_wait();
  // complete-anyway: the host authorises for 1.4 s, longer than the SDK
  // waits for the answer; the last-sale question sent when it gives up is
  // answered once the sale commits, within its own wait.
  sim("delay 1400");
  for (const char* scenario : {"complete-anyway", "lost-answer"}) {
    SCOPED_TRACE(scenario);
    sim(std::string("scenario ") + scenario);
    sim("forget");
    const std::string charge = std::string("ch_") + scenario;
    const std::size_t sales_before = ledger()["sales"].size();
    const auto answer = pay(charge);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["outcome"], "approved") << answer->dump();
    EXPECT_EQ((*answer)["recovered"], true);
    const Json sales = ledger()["sales"];
    ASSERT_EQ(sales.size(), sales_before + 1);
    EXPECT_EQ((*answer)["result"]["transaction_code"], sales.back()["code"]);
    EXPECT_EQ(sales.back()["reference"], "PEDIDO-42");
    const auto entry = latest(charge);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->status, Status::Approved);
    EXPECT_TRUE(entry->recovered);
  }
}

TEST_F(Desk, OneOperationAtATime) {
  // The card waits until the test lets it come ("hurry").
  sim("scenario slow");
  sim("delay 20000");
  ScopedEnv card_wait(Env{{"TARVO_SIM_CARD_WAIT_MS", "60000"}});
  auto first = pay_async("ch_a");
  ASSERT_TRUE(eventually([&] { return busy_with("ch_a", true); }));
  // Another charge is refused at once.
  const auto other = pay("ch_b");
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), texts::busy("ch_a"));
  // The same charge joins the running payment and gets its answer. A call
  // that came after the payment ended would be answered from the journal at
  // once, so one still waiting has joined (or has not started yet, and then
  // fails the same-answer check below rather than passing falsely).
  auto joined = pay_async("ch_a");
  EXPECT_EQ(joined.wait_for(1s), std::future_status::timeout);
  sim("hurry");
  const auto a = first.get();
  const auto b = joined.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ((*a)["outcome"], "approved");
  EXPECT_EQ(a->dump(), b->dump());  // not the journal's recovered copy: the same answer
  EXPECT_EQ(ledger()["sales"].size(), 1u);
  EXPECT_EQ(read_ok(journal_->entries()).size(), 1u);
  EXPECT_FALSE(latest("ch_b").has_value());
}

TEST_F(Desk, CancelReachesOnlyItsOwnOperation) {
  sim("scenario slow");
  ScopedEnv card_wait(Env{{"TARVO_SIM_CARD_WAIT_MS", "20000"}});
  // Another charge's cancel leaves the running payment alone.
  auto payment = pay_async("ch_a");
  ASSERT_TRUE(eventually([&] { return busy_with("ch_a", true); }));
  desk_->cancel("ch_b");
  const auto approved = payment.get();
  ASSERT_TRUE(approved.has_value()) << approved.error();
  EXPECT_EQ((*approved)["outcome"], "approved") << approved->dump();

  // Its own cancel ends the wait for the card; the terminal made no sale.
  sim("delay 20000");
  payment = pay_async("ch_c");
  ASSERT_TRUE(eventually([&] { return busy_with("ch_c", true); }));
  desk_->cancel("ch_c");
  const auto cancelled = payment.get();
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ((*cancelled)["outcome"], "failed") << cancelled->dump();
  EXPECT_FALSE(cancelled->contains("in_doubt"));
  EXPECT_EQ((*cancelled)["cancelled"], true);
  EXPECT_EQ(entry_of("ch_c").status, Status::NoSale);
  EXPECT_EQ(ledger()["sales"].size(), 1u);
}

TEST_F(Desk, ACancelWhileWaitingForTheTerminalNeverReachesIt) {
  std::optional<base::Result<terminal::TerminalSlot::Guard>> held(slot_->lock());
  ASSERT_TRUE(held->has_value());
  auto payment = pay_async("ch_a");
  ASSERT_TRUE(eventually([&] { return busy_with("ch_a"); }));
  EXPECT_EQ(desk_->status()["busy"]["on_terminal"], false);
  desk_->cancel("ch_a");
  held.reset();  // the terminal is free now
  const auto answer = payment.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), Json({{"outcome", "failed"},
                                  {"code", 0},
                                  {"message", core::tr(texts::kCancelledBeforeStart)}})
                                .dump());
  EXPECT_FALSE(slot_->connected());  // the SDK was not even loaded
  EXPECT_TRUE(terminal_test::payment_lines(data_dir() / "plugpag.log").empty());
  EXPECT_EQ(ledger()["sales"].size(), 0u);
  EXPECT_TRUE(read_ok(journal_->entries()).empty());

  // The cancel stays with that operation: the next one runs.
  const auto next = pay("ch_a");
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ((*next)["outcome"], "approved") << next->dump();
}

TEST_F(Desk, ARefundWithoutAnAnswerIsFoundAndNeverAskedTwice) {
  auto wait = short_result_wait();
  sim("scenario refund-lost-answer");
  const auto paid = pay("ch_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  const std::string code = (*paid)["result"]["transaction_code"];

  const auto refunded = desk_->refund("ch_1", code);
  ASSERT_TRUE(refunded.has_value()) << refunded.error();
  EXPECT_EQ((*refunded)["recovered"], true) << refunded->dump();
  const auto entry = latest("ch_1", Kind::Refund);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, Status::Approved);
  EXPECT_EQ(entry->sale_code, code);
  Json book = ledger();
  ASSERT_EQ(book["refunds"].size(), 1u);
  EXPECT_EQ(book["refunds"][0]["sale"], code);
  EXPECT_EQ(book["sales"][0]["refunded"], true);

  // Asked again (the page retries): the journal answers; the terminal, now
  // unreachable, is not asked.
  sim("line down");
  const auto again = desk_->refund("ch_1", code);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["recovered"], true);
  EXPECT_EQ(ledger()["refunds"].size(), 1u);
  EXPECT_EQ(read_ok(journal_->entries()).size(), 2u);
}

#ifdef TARVO_DEVSERVICE_PATH
TEST_F(SignedInDesk, RecordingRetriesUntilBillingHasTheSale) {
  const auto nothing = desk_->record("ch_demo_1", Kind::Sale);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error(), core::tr(texts::kNothingToRecord));

  // Billing fails once: the sale waits, with the reason and a retry time.
  const auto paid = pay("ch_demo_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  const std::string code = (*paid)["result"]["transaction_code"];
  service_.control("POST", "/__control/fault",
                  R"({"path_prefix":"/charges/ch_demo_1/complete","kind":"500-html","count":1})");
  const std::int64_t before = journal::now_ms();
  EXPECT_FALSE(desk_->record("ch_demo_1", Kind::Sale).has_value());
  auto entry = latest("ch_demo_1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, Status::Approved);
  EXPECT_FALSE(entry->note.empty());
  EXPECT_EQ(entry->record_attempts, 1);
  EXPECT_GE(entry->next_record_at, before + kFirstRetryMs);
  EXPECT_TRUE(records().empty());

  // Not due yet: the outbox leaves it; forced, it records it.
  desk_->record_due(false);
  EXPECT_EQ(entry_of("ch_demo_1").status, Status::Approved);
  desk_->record_due(true);
  entry = latest("ch_demo_1");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->status, Status::Recorded);
  EXPECT_TRUE(entry->note.empty());
  Json recorded = records();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["charge"], "ch_demo_1");
  EXPECT_EQ(recorded[0]["code"], code);
  EXPECT_EQ(desk_->status()["awaiting_recording"], 0);

  // Recorded already: asking again changes nothing.
  EXPECT_EQ(desk_->record("ch_demo_1", Kind::Sale).value(), nullptr);

  // Billing applies the record and the answer is lost: the retry is harmless.
  service_.control("POST", "/__control/fault",
                  R"({"path_prefix":"/charges/ch_demo_1/refund-external","kind":"500-after","count":1})");
  const auto refunded = desk_->refund("ch_demo_1", code);
  ASSERT_TRUE(refunded.has_value()) << refunded.error();
  EXPECT_FALSE(desk_->record("ch_demo_1", Kind::Refund).has_value());
  EXPECT_EQ(entry_of("ch_demo_1", Kind::Refund).status, Status::Approved);
  desk_->record_due(true);
  EXPECT_EQ(entry_of("ch_demo_1", Kind::Refund).status, Status::Recorded);
  recorded = records();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1]["kind"], "refund");
  EXPECT_EQ(recorded[1]["code"], (*refunded)["transaction_code"]);
}
#else
TEST(SignedInDesk, RecordingRetriesUntilBillingHasTheSale) {
  GTEST_SKIP() << "built without the stand-in billing service (tools/devservice)";
}
#endif

}  // namespace
}  // namespace money
