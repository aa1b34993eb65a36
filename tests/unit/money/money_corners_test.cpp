// Corners of the money path, through MoneyDesk's public interface, against the
// SDK stand-in and the simulated terminal (and, for recording, the stand-in
// billing service): a journal that cannot be written stops the desk before
// the terminal is asked; a sale is recorded where it was made, whatever the
// settings say now; a retry after a decline charges once; the recording
// back-off.
#include <climits>
#include <fstream>

#include "money/desk_fixture.hpp"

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

#ifdef TARVO_DEVSERVICE_PATH
TEST_F(SignedInDesk, ASaleIsRecordedWhereItWasMadeNotWhereTheSettingsPointNow) {
  const auto paid = pay("ch_demo_1");
  ASSERT_TRUE(paid.has_value()) << paid.error();
  // The operator switches organisation and mode before the sale is recorded.
  core::Settings now = core::load_settings(data_dir());
  now.org_id = "org_other";
  now.mode = "prod";
  ASSERT_TRUE(core::save_settings(data_dir(), now));

  const auto recorded = desk_->record("ch_demo_1", Kind::Sale);
  ASSERT_TRUE(recorded.has_value()) << recorded.error();
  const Json request = service_.last_request();
  EXPECT_EQ(request["path"], "/charges/ch_demo_1/complete");
  EXPECT_EQ(request["headers"]["x-org-id"], "org_demo") << request.dump();
  EXPECT_EQ(request["headers"]["x-billing-mode"], "dev") << request.dump();
  EXPECT_EQ(found(journal_->latest("ch_demo_1", Kind::Sale)).status, Status::Recorded);
}
#else
TEST(SignedInDesk, ASaleIsRecordedWhereItWasMadeNotWhereTheSettingsPointNow) {
  GTEST_SKIP() << "built without the stand-in billing service (tools/devservice)";
}
#endif

}  // namespace
}  // namespace money
