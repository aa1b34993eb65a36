// The outbox against a billing service that hangs or shouts on `complete`:
// the recording pass ends (the network's time-outs), the sale waits with a
// bounded note, and the next pass records it.
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "core/settings.hpp"
#include "money/money_desk.hpp"
#include "net/http_client.hpp"
#include "session/session_store.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/terminal_test_support.hpp"
#ifdef TARVO_DEVSERVICE_PATH
#include "session/dev_service.hpp"
#include "../journal/journal_reads.hpp"
#endif

namespace money {
namespace {

#if defined(STANDIN_SDK_PATH) && defined(TARVO_DEVSERVICE_PATH)

namespace fs = std::filesystem;
using base::Json;
using journal::Kind;
using journal::Status;
using terminal_test::ScopedEnv;
using Env = std::map<std::string, std::string>;

class HostileRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal_test::make_sdk_folder(sdk_dir(), STANDIN_SDK_PATH, STANDIN_BTSERIAL_PATH);
    sim_ = std::make_unique<terminal_test::SimulatedTerminal>(std::vector<std::string>{
        "--sysroot", root().string(), "--control", socket().string(), "--scenario", "approve"});
    core::Settings settings;
    settings.org_id = "org_demo";
    settings.mode = "dev";
    settings.com_port = sim_->port();
    ASSERT_TRUE(core::save_settings(data_dir(), settings));
    store_ = session::SessionStore::load(data_dir(), service_.accounts());
    journal_ = journal::SaleJournal::open(data_dir());
    desk_ = std::make_unique<MoneyDesk>(data_dir(), sdk_dir(), slot_, journal_, store_);
  }

  // The service as seeded, and a session it knows.
  void fresh_service() {
    service_.reset();
    const Json tokens = service_.control("POST", "/__control/tokens");
    session::Session signed_in;
    for (const char* key : {"access_token", "refresh_token", "id_token", "session_id"})
      signed_in[key] = tokens[key].get<std::string>();
    ASSERT_TRUE(store_->set(signed_in));
  }

  fs::path root() const { return tmp_.path() / "root"; }
  fs::path socket() const { return tmp_.path() / "sim.sock"; }
  fs::path sdk_dir() const { return tmp_.path() / "sdk"; }
  fs::path data_dir() const { return tmp_.path() / "data"; }

  terminal_test::TempDir tmp_;
  test::DevService service_;
  ScopedEnv env_{Env{{"TARVO_POS_SYSROOT", root().string()},
                     {"TARVO_POS_API_URL", service_.base_url()},
                     {net::kTestTimeoutsVariable, "2000,1000,3000"}}};
  std::unique_ptr<terminal_test::SimulatedTerminal> sim_;
  std::shared_ptr<terminal::TerminalSlot> slot_ = std::make_shared<terminal::TerminalSlot>();
  std::shared_ptr<session::SessionStore> store_;
  std::shared_ptr<journal::SaleJournal> journal_;
  std::unique_ptr<MoneyDesk> desk_;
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
    if (entry->status != Status::Recorded) {
      EXPECT_LE(entry->note.size(), base::kOutsideTextLimit);
      if (!c.note.empty()) EXPECT_EQ(entry->note, c.note);
      desk_->record_due(true);
    }
    entry = read_ok(journal_->latest(c.charge, Kind::Sale));
    EXPECT_EQ(entry->status, Status::Recorded);
    EXPECT_EQ(service_.control("GET", "/__control/records")["records"].size(), 1u);
  }
}

#endif

}  // namespace
}  // namespace money
