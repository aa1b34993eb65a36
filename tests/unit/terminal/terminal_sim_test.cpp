// Connection, payment, refund and cancel with the stand-in SDK and its
// BTSerial, talking to the simulated terminal over a real pseudo-terminal,
// found through the ordinary port discovery of a fixture system root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/dynamic_library.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/payment.hpp"
#include "terminal/port_discovery.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/sdk_log.hpp"
#include "held_operation.hpp"
#include "terminal_test_support.hpp"
#include "timeout_fresh_process.hpp"

namespace terminal {
namespace {

using core::PaymentMethod;
using terminal_test::ScopedEnv;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Polls `done` until it holds or `limit` has passed; answers whether it held.
template <class Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

const std::string kNotLastSale =
    "This isn't the last sale made on this card terminal — the SDK only refunds the last one. "
    "Refund it on the terminal or in the PagBank app and mark it as refunded in Billing.";

class WithTerminal : public ::testing::Test {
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
    terminal_test::write_port(data_dir(), sim_->port());
#endif
  }

  fs::path root() const { return tmp_.path() / "root"; }
  fs::path socket() const { return tmp_.path() / "sim.sock"; }
  fs::path sdk_dir() const { return tmp_.path() / "sdk"; }
  fs::path data_dir() const { return tmp_.path() / "data"; }
  fs::path log_file() const { return data_dir() / "plugpag.log"; }

  void scenario(const std::string& name) {
    ASSERT_EQ(terminal_test::control(socket(), "scenario " + name), "ok");
  }
  base::Result<TerminalOutcome> pay(const std::string& reference = "PEDIDO-0042",
                                    std::int64_t amount = 1990) {
    return terminal_test::held_payment(data_dir(), sdk_dir(), slot_, amount, reference,
                                       PaymentMethod::Credit, 1);
  }
  base::Result<TransactionResult> refund(const std::string& code) {
    return terminal_test::held_refund(data_dir(), sdk_dir(), slot_, code);
  }

  terminal_test::TempDir tmp_;
  // Every wait of the stand-in lies in the stretched range, so a busy machine
  // never makes it give up early: each read ends as soon as its answer is
  // there. A test that needs a terminal that never answers shortens its wait.
  ScopedEnv env_{Env{{"TARVO_POS_SYSROOT", root().string()},
                     {"TARVO_SIM_ACK_WAIT_MS", "1000"},
                     {"TARVO_SIM_BODY_WAIT_MS", "1000"}}};
  std::unique_ptr<terminal_test::SimulatedTerminal> sim_;
  TerminalSlot slot_;
};

TEST_F(WithTerminal, IsDiscoveredByNameAndConnects) {
  const auto ports = list_ports({root().string()}, core::Language::English);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].to_json().dump(),
            R"j({"name":"rfcomm0","label":"rfcomm0 — Moderninha Pro (Bluetooth)",)j"
            R"j("device":"Moderninha Pro"})j");
  const auto version = connect_terminal(data_dir(), sdk_dir(), slot_);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, "1.0.12-sim");
  EXPECT_TRUE(slot_.connected());
}

TEST_F(WithTerminal, WithoutBTSerialBesideTheSdkNothingStaysLoaded) {
#ifndef STANDIN_SDK_PATH
  GTEST_SKIP() << "the SDK stand-in is not built";
#else
  const fs::path lonely = tmp_.path() / "sdk-alone";
  terminal_test::make_sdk_folder(lonely, STANDIN_SDK_PATH);
  const auto connected = connect_terminal(data_dir(), lonely, slot_);
  ASSERT_FALSE(connected.has_value());
  EXPECT_EQ(connected.error(), "Bluetooth driver (BTSerial) not found next to the SDK.");
  EXPECT_FALSE(slot_.connected());
  EXPECT_EQ(platform::find_loaded_module(platform::library_file_name("PPPagSeguro")), nullptr);
#endif
}

TEST_F(WithTerminal, PaymentAnswersBecomeOutcomes) {
  struct Case {
    const char* scenario;
    std::string outcome;  // the whole JSON, or "approved"
    bool logged;
    const char* card_wait_ms = "5000";  // below 1,000 ms: not stretched
  };
  const Case cases[] = {
      {"approve", "approved", false},
      {"decline-empty", R"({"outcome":"denied","code":-1004,"message":"Transaction declined."})",
       true},
      {"decline", R"({"outcome":"denied","code":-1004,"message":"SALDO INSUFICIENTE"})", true},
      {"code-with-nsu", "approved", true},
      {"no-answer",
       R"({"outcome":"failed","code":-1019,"message":"Communication with the card terminal )"
       R"(failed (timeout). TEMPO ESGOTADO AGUARDANDO O TERMINAL"})",
       true, "700"},
      {"not-ready",
       R"({"outcome":"failed","code":-1003,"message":"Card terminal not ready — check that it's )"
       R"(on and paired. TERMINAL OCUPADO"})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario(c.scenario);
    ScopedEnv card_wait(Env{{"TARVO_SIM_CARD_WAIT_MS", c.card_wait_ms}});
    const std::size_t lines_before = terminal_test::payment_lines(log_file()).size();
    const auto outcome = pay("ABCDEFGHIJKL");
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const base::Json json = outcome->to_json();
    if (c.outcome == "approved") {
      ASSERT_EQ(json["outcome"], "approved") << json.dump();
      EXPECT_EQ(json["result"]["user_reference"], "ABCDEFGHIJ");
      EXPECT_EQ(json["result"]["card_brand"], "MASTERCARD");
      EXPECT_FALSE(json["result"]["transaction_code"].get<std::string>().empty());
      EXPECT_FALSE(json["result"]["host_nsu"].get<std::string>().empty());
    } else {
      EXPECT_EQ(json.dump(), c.outcome);
    }
    const auto lines = terminal_test::payment_lines(log_file());
    ASSERT_EQ(lines.size(), lines_before + (c.logged ? 1 : 0));
    if (c.logged) {
      const std::string code = " code=" + std::to_string(outcome->code) + " ref=ABCDEFGHIJKL amount=1990 ";
      EXPECT_NE(lines.back().find(code), std::string::npos) << lines.back();
    }
  }

  // The approved message arrives in ISO-8859-1 and reaches the page as UTF-8.
  scenario("approve");
  const auto approved = pay();
  ASSERT_TRUE(approved.has_value()) << approved.error();
  EXPECT_EQ(approved->result.message, "TRANSAÇÃO APROVADA");
  // The sale with a warning: approved, with the code and NSU in its log line.
  scenario("code-with-nsu");
  const auto warned = pay();
  ASSERT_TRUE(warned.has_value()) << warned.error();
  ASSERT_FALSE(terminal_test::payment_lines(log_file()).empty());
  const std::string line = terminal_test::payment_lines(log_file()).back();
  EXPECT_NE(line.find("transaction_code=" + warned->result.transaction_code + " host_nsu=" +
                      warned->result.host_nsu + " "),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(" message=FALHA NA IMPRESSÃO DO COMPROVANTE"), std::string::npos) << line;
}

// plugpag.log planted as something else than a regular file: the
// connection and the payment go on as if there were no log, nothing is
// written through it, and the refusal is said once. Each case in a fresh
// process: the SDK log path is set once per process.
TEST_F(WithTerminal, APlantedLogNeverStopsAPaymentAndIsNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<int(const fs::path& log)> plant;  // a descriptor to close after, or -1
    std::function<void(const fs::path& log, int held)> check;
  };
  const Case cases[] = {
      {"a FIFO nobody reads (the open would wait for good)",
       [](const fs::path& log) {
         EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
         return -1;
       },
       [](const fs::path& log, int) { EXPECT_TRUE(fs::is_fifo(log)); }},
      {"a FIFO with a reader",
       [](const fs::path& log) {
         EXPECT_EQ(::mkfifo(log.c_str(), 0600), 0);
         return ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
       },
       [](const fs::path&, int reader) {
         ASSERT_GE(reader, 0);
         // Nothing to read: at most the end of the stream a refused open left.
         char byte;
         EXPECT_LE(::read(reader, &byte, 1), 0) << "a byte came through the FIFO";
       }},
      {"a link to another file",
       [](const fs::path& log) {
         const fs::path target = log.parent_path().parent_path() / "elsewhere.txt";
         std::ofstream(target) << "untouched\n";
         fs::create_symlink(target, log);
         return -1;
       },
       [](const fs::path& log, int) {
         EXPECT_TRUE(fs::is_symlink(log));
         EXPECT_EQ(terminal_test::read_text(log.parent_path().parent_path() / "elsewhere.txt"),
                   "untouched\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timeout_test::in_fresh_process([&] {
      const fs::path report = tmp_.path() / "stderr.txt";
      const int saved = ::dup(STDERR_FILENO);
      const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(out, 0);
      ::dup2(out, STDERR_FILENO);
      const int held = c.plant(log_file());
      // The connection writes serial lines, the declined payment its own.
      ASSERT_TRUE(connect_terminal(data_dir(), sdk_dir(), slot_).has_value());
      scenario("decline");
      const auto outcome = pay();
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      EXPECT_EQ(outcome->kind, TerminalOutcome::Kind::Denied);
      EXPECT_EQ(sdk_log_path(), log_file());
      c.check(log_file(), held);
      if (held >= 0) ::close(held);
      std::fflush(stderr);
      ::dup2(saved, STDERR_FILENO);
      const auto said = timeout_test::read_lines(report);
      EXPECT_EQ(timeout_test::count_containing(said, "plugpag.log not written"), 1u)
          << terminal_test::read_text(report);
    });
  }
}

TEST_F(WithTerminal, RefundsOnlyTheLastSale) {
  // A refund that is to be refused: its text.
  const auto refused = [this](const std::string& code) -> std::string {
    const auto refunded = refund(code);
    if (refunded.has_value()) return "refunded " + refunded->transaction_code;
    return refunded.error();
  };
  const auto first = pay();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_EQ(first->kind, TerminalOutcome::Kind::Approved);
  const auto second = pay();
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_EQ(second->kind, TerminalOutcome::Kind::Approved);
  const std::string last = second->result.transaction_code;
  ASSERT_FALSE(last.empty());

  std::string other_case = last;
  other_case.back() = other_case.back() == 'a' ? 'A' : other_case.back() == 'A' ? 'a' : 'x';
  for (const std::string& code : {first->result.transaction_code, std::string(), other_case,
                                  " " + last}) {
    EXPECT_EQ(refused(code), kNotLastSale) << code;
  }

  const auto refunded = refund(last);
  ASSERT_TRUE(refunded.has_value()) << refunded.error();
  EXPECT_FALSE(refunded->transaction_code.empty());
  EXPECT_NE(refunded->transaction_code, last);

  // Refunded once: there is no last sale any more.
  EXPECT_EQ(refused(last), kNotLastSale);
  scenario("no-last-sale");
  const auto sold = pay();
  ASSERT_TRUE(sold.has_value()) << sold.error();
  EXPECT_EQ(refused(sold->result.transaction_code), kNotLastSale);
  scenario("not-ready");
  EXPECT_EQ(refused(sold->result.transaction_code),
            "Card terminal not ready — check that it's on and paired.");
}

TEST_F(WithTerminal, CancelEndsAPaymentWaitingForTheCard) {
  scenario("no-answer");
  // The card wait lies in the stretched range: without a cancel the payment
  // would wait three minutes for the customer.
  ScopedEnv long_wait(Env{{"TARVO_SIM_CARD_WAIT_MS", "20000"}});
  auto payment = std::async(std::launch::async, [this] { return pay(); });
  // A cancel sent before the payment reached its card wait may be cleared
  // by the connection; keep asking until it ends (long before the card wait would).
  const bool ended = within(std::chrono::seconds(60), [&] {
    cancel_terminal();
    return payment.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
  });
  EXPECT_TRUE(ended) << "the cancel did not end the payment";
  const auto outcome = payment.get();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->kind, TerminalOutcome::Kind::Failed);
  EXPECT_EQ(outcome->code, -1019);
  // The serial log goes to the first installation's path of the process;
  // when that was this test's, it shows the cancel.
  if (sdk_log_path() == log_file()) {
    EXPECT_NE(terminal_test::read_text(log_file()).find(" cancelado no app após "),
              std::string::npos);
  }
}

TEST_F(WithTerminal, OtherCommandsWaitAndAPortChangeWaitsForThePaymentToEnd) {
  scenario("slow");
  ScopedEnv card_wait(Env{{"TARVO_SIM_CARD_WAIT_MS", "20000"}});
  // Each end is numbered where it happens: the payment's while it still
  // holds the slot, the connection's once it had the slot.
  std::atomic<int> order{0};
  std::atomic<int> payment_ended{0}, connection_ended{0};
  std::thread payment([&] {
    auto guard = slot_.lock();
    if (!guard) {
      ADD_FAILURE() << guard.error();
      payment_ended = ++order;
      return;
    }
    const auto connected = ensure_connected(data_dir(), sdk_dir(), *guard);
    if (!connected) {
      ADD_FAILURE() << connected.error();
      payment_ended = ++order;
      return;
    }
    const auto outcome = run_payment(*guard->library(), PaymentMethod::Credit, 1, 1990,
                                     "PEDIDO-0042", plugpag_log_path(data_dir()));
    payment_ended = ++order;
    if (outcome.has_value()) {
      EXPECT_EQ(outcome->kind, TerminalOutcome::Kind::Approved);
    } else {
      ADD_FAILURE() << outcome.error();
    }
  });
  // connected() never blocks: it turns true once the payment has connected,
  // and the payment keeps the slot until the customer is done.
  const bool paying = within(std::chrono::seconds(30), [&] {
    return slot_.connected() || payment_ended.load() != 0;
  });
  if (!paying || payment_ended.load() != 0) {
    payment.join();
    FAIL() << "the payment never held a connected terminal";
  }
  // The operator picked a port meanwhile.
  const auto unload = slot_.unload_when_free();
  EXPECT_TRUE(unload.has_value()) << unload.error();
  std::thread connection([&] {
    const auto connected = connect_terminal(data_dir(), sdk_dir(), slot_);
    connection_ended = ++order;
    EXPECT_TRUE(connected.has_value()) << connected.error();
  });
  payment.join();
  connection.join();
  EXPECT_EQ(payment_ended.load(), 1);
  EXPECT_EQ(connection_ended.load(), 2);
  EXPECT_TRUE(slot_.connected());
}

}  // namespace
}  // namespace terminal
