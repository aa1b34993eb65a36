// The outbox against a billing service that hangs or shouts on `complete`:
// the recording pass ends (the network's time-outs), the sale waits with a
// bounded note, and the next pass records it.
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "money/desk_fixture.hpp"
#include "net/http_client.hpp"

namespace money {
namespace {

#if defined(STANDIN_SDK_PATH) && defined(TARVO_DEVSERVICE_PATH)

using namespace desk_test;

// Short network time-outs, so that a pass over a hung call ends soon.
class HostileRecording : public SignedInDesk {
 protected:
  ScopedEnv timeouts_{Env{{net::kTimeoutsVariable, "2000,1000,3000"}}};
};

TEST_F(HostileRecording, APassEndsAndTheNextOneRecords) {
  struct Case {
    const char* name;
    const char* charge;
    Json fault;
    std::string note;  // what the waiting entry says; empty: only bounded
  };
  const Case cases[] = {
      {"complete never answers", "ch_hostile_1", {{"kind", "hang"}},
       "No connection: the service did not answer in time"},
      {"a megabyte of error text", "ch_hostile_2", {{"kind", "huge-error"}, {"size", 1 << 20}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_service();
    service_.control("POST", "/__control/charges",
                     Json{{"id", c.charge}, {"status", "PENDING"}, {"amount", 1990}}.dump());
    SaleRequest sale;
    sale.charge_id = c.charge;
    sale.amount = 1990;
    sale.user_reference = "PEDIDO-42";
    // The first record after the payment meets the fault, once.
    Json fault = c.fault;
    fault["path_prefix"] = std::string("/charges/") + c.charge + "/complete";
    fault["count"] = 1;
    service_.control("POST", "/__control/fault", fault.dump());
    const auto paid = desk_->pay(sale);
    ASSERT_TRUE(paid.has_value()) << paid.error();
    desk_->record_due(true);  // returns: no pass waits on a hung call for good
    auto entry = read_ok(journal_->latest(c.charge, Kind::Sale));
    ASSERT_TRUE(entry.has_value());
    if (entry->status != Status::Recorded) {
      EXPECT_LE(entry->note.size(), base::kOutsideTextLimit);
      if (!c.note.empty()) EXPECT_EQ(entry->note, c.note);
      desk_->record_due(true);
    }
    EXPECT_EQ(entry_of(c.charge).status, Status::Recorded);
    EXPECT_EQ(service_.control("GET", "/__control/records")["records"].size(), 1u);
  }
}

#else
TEST(HostileRecording, APassEndsAndTheNextOneRecords) {
  GTEST_SKIP() << "built without the SDK stand-in or the stand-in billing service "
                  "(tools/terminal-sim, tools/devservice)";
}
#endif

}  // namespace
}  // namespace money
