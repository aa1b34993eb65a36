// Corners of the money path, through MoneyDesk's public interface, against the
// SDK stand-in and the simulated terminal (and, for recording, the stand-in
// billing service): a journal that cannot be written stops the desk before
// the terminal is asked; a sale is recorded where it was made, whatever the
// settings say now; a retry after a decline charges once; a refund left in
// doubt when the program stopped is settled at the next start; the recording
// back-off.
#include <climits>
#include <fstream>

#include "money/desk_fixture.hpp"
#ifdef TARVO_DEVSERVICE_PATH
#include "session/dev_service.hpp"
#include "../journal/journal_reads.hpp"
#endif

namespace money {
namespace {

using namespace desk_test;

TEST(RetryDelay, DoublesFromFiveSecondsUpToFiveMinutes) {
  struct Case {
    int attempts;
    std::int64_t ms;
  };
  const Case cases[] = {
      {INT_MIN, 5'000}, {-1, 5'000},     {0, 5'000},       {1, 5'000},       {2, 10'000},
      {3, 20'000},      {4, 40'000},     {5, 80'000},      {6, 160'000},     {7, 300'000},
      {8, 300'000},     {60, 300'000},   {INT_MAX, 300'000},
  };
  for (const Case& c : cases) EXPECT_EQ(retry_delay_ms(c.attempts), c.ms) << c.attempts;
}

class Corners : public Desk {
 protected:
  // A journal whose folder cannot be made: a file stands where it would go.
  std::shared_ptr<journal::SaleJournal> unwritable_journal() const {
    const fs::path blocker = tmp_.path() / "blocked";
    std::ofstream(blocker) << "not a folder";
    return journal::SaleJournal::open(blocker / "journal");
  }

  std::size_t sales_of(const std::string& reference) const {
    const Json book = ledger();
    std::size_t n = 0;
    for (const Json& s : book["sales"]) n += s["reference"] == reference ? 1 : 0;
    return n;
  }

  base::Result<Json> pay(const std::string& charge, const std::string& reference = "PEDIDO-42") {
    return desk_->pay(sale(charge, reference));
  }
};

TEST_F(Corners, AJournalThatCannotBeWrittenStopsPayAndRefundBeforeTheTerminal) {
  const auto paid = pay("ch_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  const std::string code = (*paid)["result"]["transaction_code"];
  ASSERT_EQ(sales_of("PEDIDO-42"), 1u);

  make_desk(unwritable_journal(), nullptr);
  const auto refused = pay("ch_2", "PEDIDO-43");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with(core::tr(texts::kJournalBefore))) << refused.error();
  EXPECT_EQ(sales_of("PEDIDO-43"), 0u);

  // The sale of ch_1 is the terminal's last one. A journal that cannot be
  // written stops nothing up front (the fault may have passed): this journal
  // holds no sale of ch_1, so its refund is refused by the tie to the charge
  // (no billing here), and the journal's write just before the terminal
  // would refuse it otherwise.
  const auto not_refunded = desk_->refund("ch_1", code);
  ASSERT_FALSE(not_refunded.has_value());
  EXPECT_EQ(not_refunded.error(), texts::refund_not_checked("no session"));
  EXPECT_TRUE(ledger()["refunds"].empty());
  EXPECT_FALSE(ledger()["sales"][0]["refunded"]);
  EXPECT_TRUE(read_ok(journal_->entries()).empty());
  EXPECT_EQ(desk_->status()["busy"], nullptr);
}

TEST_F(Corners, ARetryAfterADeclineChargesOnce) {
  sim("scenario decline");
  const auto declined = pay("ch_1");
  ASSERT_TRUE(declined.has_value()) << declined.error();
  EXPECT_EQ((*declined)["outcome"], "denied") << declined->dump();
  EXPECT_EQ(found(journal_->latest("ch_1", Kind::Sale)).status, Status::NoSale);

  sim("scenario approve");
  const auto approved = pay("ch_1");
  ASSERT_TRUE(approved.has_value()) << approved.error();
  EXPECT_EQ((*approved)["outcome"], "approved") << approved->dump();
  EXPECT_EQ((*approved)["recovered"], false);
  // Once more (a reload): the journal answers.
  const auto again = pay("ch_1");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["recovered"], true);
  EXPECT_EQ((*again)["result"], (*approved)["result"]);
  EXPECT_EQ(sales_of("PEDIDO-42"), 1u);
}

// At the next start the terminal shows no record on a new connection: that
// cannot prove the refund (a restart forgets too), so it waits for the
// operator and is never closed as made on that alone.
TEST_F(Corners, ARefundLeftInDoubtIsJudgedAtTheNextStart) {
  // The final answer's wait below the stretched range: the SDK gives up on
  // the refund whose line dropped.
  auto wait = short_result_wait();
  sim("scenario refund-line-drop");
  const auto paid = pay("ch_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  const std::string code = (*paid)["result"]["transaction_code"];
  ASSERT_FALSE(desk_->refund("ch_1", code).has_value());
  ASSERT_EQ(found(journal_->latest("ch_1", Kind::Refund)).status, Status::Asked);

  sim("line up");
  make_desk(nullptr);  // a new start reads the journal again
  EXPECT_EQ(desk_->status()["in_doubt"], 1);
  desk_->reconcile_open();
  const auto refund = read_ok(journal_->latest("ch_1", Kind::Refund));
  ASSERT_TRUE(refund.has_value());
  EXPECT_EQ(refund->status, Status::Asked);
  EXPECT_EQ(refund->note, core::tr(texts::kRefundUndecidedNoRecord));
  EXPECT_EQ(desk_->status()["in_doubt"], 1);
  const Json book = ledger();
  ASSERT_EQ(book["refunds"].size(), 1u);
  EXPECT_EQ(book["refunds"][0]["sale"], code);

  // The page asks again: refused while it is in doubt, nothing more refunded.
  sim("line down");
  const auto again = desk_->refund("ch_1", code);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(ledger()["refunds"].size(), 1u);
}

TEST_F(Corners, ASaleIsRecordedWhereItWasMadeNotWhereTheSettingsPointNow) {
#ifndef TARVO_DEVSERVICE_PATH
  GTEST_SKIP() << "built without the stand-in billing service (tools/devservice)";
#else
  test::DevService service;
  ScopedEnv api(Env{{"TARVO_POS_API_URL", service.base_url()}});
  auto store = session::SessionStore::load(data_dir(), service.accounts());
  const Json tokens = service.control("POST", "/__control/tokens");
  session::Session signed_in;
  for (const char* key : {"access_token", "refresh_token", "id_token", "session_id"})
    signed_in[key] = tokens[key].get<std::string>();
  ASSERT_TRUE(store->set(signed_in));
  make_desk(journal_, store);

  const auto paid = pay("ch_demo_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  // The operator switches organisation and mode before the sale is recorded.
  core::Settings now = core::load_settings(data_dir());
  now.org_id = "org_other";
  now.mode = "prod";
  ASSERT_TRUE(core::save_settings(data_dir(), now));

  const auto recorded = desk_->record("ch_demo_1", Kind::Sale);
  ASSERT_TRUE(recorded.has_value()) << recorded.error();
  const Json request = service.last_request();
  EXPECT_EQ(request["path"], "/charges/ch_demo_1/complete");
  EXPECT_EQ(request["headers"]["x-org-id"], "org_demo") << request.dump();
  EXPECT_EQ(request["headers"]["x-billing-mode"], "dev") << request.dump();
  EXPECT_EQ(found(journal_->latest("ch_demo_1", Kind::Sale)).status, Status::Recorded);
#endif
}

}  // namespace
}  // namespace money
