#pragma once
// The money desk tests' fixture: the desk over the real SDK stand-in and its
// BTSerial, talking to the simulated terminal over a pseudo-terminal, with
// the journal in a temporary data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "core/settings.hpp"
#include "money/money_desk.hpp"
#include "money/money_texts.hpp"
#include "session/session_store.hpp"
#include "terminal/held_operation.hpp"
#include "terminal/payment.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/terminal_test_support.hpp"
#include "../journal/journal_reads.hpp"
#ifdef TARVO_DEVSERVICE_PATH
#include "session/dev_service.hpp"
#endif

namespace money::desk_test {

namespace fs = std::filesystem;
using base::Json;
using journal::Kind;
using journal::Status;
using terminal_test::ScopedEnv;
using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// Waits for `done`, at most 30 s.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class Desk : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef STANDIN_SDK_PATH
    GTEST_SKIP() << "the SDK stand-in is not built";
#else
    terminal_test::make_sdk_folder(sdk_dir(), STANDIN_SDK_PATH, STANDIN_BTSERIAL_PATH);
    sim_ = std::make_unique<terminal_test::SimulatedTerminal>(std::vector<std::string>{
        "--sysroot", root().string(), "--control", socket().string(), "--scenario", "approve",
        "--delay-ms", "1500"});
    ASSERT_EQ(sim_->port(), "rfcomm0");
    core::Settings settings;
    settings.org_id = "org_demo";
    settings.mode = "dev";
    settings.com_port = sim_->port();
    ASSERT_TRUE(core::save_settings(data_dir(), settings));
    make_desk(nullptr);
#endif
  }

  // A new start: the journal read again from the data folder.
  void make_desk(std::shared_ptr<session::SessionStore> session) {
    make_desk(journal::SaleJournal::open(data_dir()), std::move(session));
  }
  void make_desk(std::shared_ptr<journal::SaleJournal> journal,
                 std::shared_ptr<session::SessionStore> session) {
    journal_ = std::move(journal);
    desk_ = std::make_unique<MoneyDesk>(data_dir(), sdk_dir(), slot_, journal_, std::move(session));
  }

  fs::path root() const { return tmp_.path() / "root"; }
  fs::path socket() const { return tmp_.path() / "sim.sock"; }
  fs::path sdk_dir() const { return tmp_.path() / "sdk"; }
  fs::path data_dir() const { return tmp_.path() / "data"; }

  void sim(const std::string& line) { ASSERT_EQ(terminal_test::control(socket(), line), "ok") << line; }
  Json ledger() const {
    return Json::parse(terminal_test::control(socket(), "ledger"), nullptr, false);
  }

  static SaleRequest sale(const std::string& charge, const std::string& reference = "PEDIDO-42") {
    SaleRequest r;
    r.charge_id = charge;
    r.amount = 1990;
    r.user_reference = reference;
    return r;
  }
  base::Result<Json> pay(const std::string& charge) { return desk_->pay(sale(charge)); }
  std::future<base::Result<Json>> pay_async(const std::string& charge) {
    return std::async(std::launch::async, [this, charge] { return pay(charge); });
  }

  // The desk reports `charge` as its running operation (on the terminal, when asked).
  bool busy_with(const std::string& charge, bool on_terminal = false) const {
    const Json busy = desk_->status()["busy"];
    return busy.is_object() && busy["charge_id"] == charge &&
           (!on_terminal || busy["on_terminal"] == true);
  }

  // A sale the journal never hears of (the terminal's own keypad): its code.
  std::string foreign_sale(const std::string& reference) {
    auto outcome = terminal_test::held_payment(data_dir(), sdk_dir(), *slot_, 500, reference,
                                               core::PaymentMethod::Debit, 1);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return {};
    EXPECT_EQ(outcome->kind, terminal::TerminalOutcome::Kind::Approved);
    return outcome->result.transaction_code;
  }

  std::optional<journal::Entry> latest(const std::string& charge, Kind kind = Kind::Sale) const {
    return read_ok(journal_->latest(charge, kind));
  }
  // The latest entry, read where the test needs it to exist: a missing one
  // fails the check (and reads as an empty entry) instead of ending the run.
  journal::Entry entry_of(const std::string& charge, Kind kind = Kind::Sale) const {
    auto entry = latest(charge, kind);
    if (!entry) ADD_FAILURE() << "no " << journal::kind_name(kind) << " entry for " << charge;
    return entry.value_or(journal::Entry{});
  }
  // The answer to paying `charge`, where the test needs one: a refused
  // payment fails the check (and reads as null).
  Json paid(const std::string& charge) {
    auto answer = pay(charge);
    if (!answer) ADD_FAILURE() << "paying " << charge << " was refused: " << answer.error();
    return answer ? *answer : Json();
  }

  terminal_test::TempDir tmp_;
  // The waits the SDK keeps on its own (outside a payment) are given room:
  // the last-sale question after a sale the terminal is still finishing is
  // answered only once that sale commits.
  ScopedEnv env_{Env{{"TARVO_POS_SYSROOT", root().string()},
                     {"TARVO_SIM_ACK_WAIT_MS", "3000"},
                     {"TARVO_SIM_BODY_WAIT_MS", "1000"}}};
  std::unique_ptr<terminal_test::SimulatedTerminal> sim_;
  std::shared_ptr<terminal::TerminalSlot> slot_ = std::make_shared<terminal::TerminalSlot>();
  std::shared_ptr<journal::SaleJournal> journal_;
  std::unique_ptr<MoneyDesk> desk_;
};

#ifdef TARVO_DEVSERVICE_PATH
// The desk signed in to the stand-in billing service, where it records.
class SignedInDesk : public Desk {
 protected:
  void SetUp() override {
    Desk::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    store_ = session::SessionStore::load(data_dir(), service_.accounts());
    ASSERT_TRUE(service_.sign_in(*store_));
    make_desk(journal_, store_);
  }

  // The service as seeded, and a session it knows.
  void fresh_service() {
    service_.reset();
    ASSERT_TRUE(service_.sign_in(*store_));
  }
  Json records() const { return service_.control("GET", "/__control/records")["records"]; }

  test::DevService service_;
  ScopedEnv api_{Env{{"TARVO_POS_API_URL", service_.base_url()}}};
  std::shared_ptr<session::SessionStore> store_;
};
#endif

// The final answer's wait, below the range the program stretches: the SDK
// gives up on an answer that does not come within it. The last-sale question
// waits as long.
inline ScopedEnv short_result_wait() { return ScopedEnv(Env{{"TARVO_SIM_RESULT_WAIT_MS", "900"}}); }

}  // namespace money::desk_test
