// The card-terminal binding end to end under Wine: the SDK stand-in DLLs
// loaded from a folder with a space in its name, the time-out adjustment
// patched into their import tables, and the Linux simulated terminal behind a
// COM port that the test script mapped to a pseudo-terminal.
//
// The adjustment's state is process-wide (the SDK log path is set once, each
// time-out logged once, BTSerial kept loaded), so every test here runs alone
// in its own process: CTest starts one per test with --gtest_filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/payment_method.hpp"
#include "platform/import_patch.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/timeout_adjustment.hpp"
#include "terminal/held_operation.hpp"
#include "win_test_support.hpp"

namespace {

using namespace wintest;
using terminal::TerminalOutcome;

const std::string kInstalled =
    "serial: ajuste de timeout instalado (GetProcAddress=true, ClearCommError=true)";
const std::string kLen40 = "serial: SerialPortRead len=40";

// A second test in the same process would see the first one's state.
void claim_process() {
  static bool claimed = false;
  ASSERT_FALSE(claimed) << "run each Fresh* test in a process of its own (ctest does)";
  claimed = true;
}

struct Wait {
  const char* variable;
  const char* ms;
};

// The stand-in reads its waits at each call from the environment it shares
// with this program (one C runtime). The short waits for an acknowledgement
// and a body go above the stretch range, so they pass straight through yet
// leave a loaded machine all the time it needs.
void set_waits(const std::vector<Wait>& waits) {
  for (const char* variable : {"TARVO_SIM_ACK_WAIT_MS", "TARVO_SIM_BODY_WAIT_MS"}) {
    ASSERT_EQ(_putenv_s(variable, "180001"), 0);
  }
  for (const Wait& w : waits) ASSERT_EQ(_putenv_s(w.variable, w.ms), 0);
}

struct Folders {
  TempDir data{L"tarvo-data"};
  TempDir root{L"tarvo-sdk"};
  fs::path sdk = root.path() / L"Tarvo SDK";
};

using Lookup = FARPROC(WINAPI*)(HMODULE, LPCSTR);

// ---------------------------------------------------------------- payments

struct PaymentCase {
  const char* title;
  const char* port_variable;  // set by the test script: COM port of a simulator
  std::vector<Wait> waits;
  bool cancel_in_card_wait;
  TerminalOutcome::Kind kind;
  int code;
  long queue_count;  // last_in_queue afterwards, as ClearCommError reported it; -1: any
  std::vector<std::string> lines;   // each on exactly one line of the log
  std::vector<std::string> absent;  // on no line
};

const PaymentCase kPaymentCases[] = {
    // The customer takes 2.5 s; the SDK's 1-s card wait is stretched.
    {"SlowCustomerApprovedThenRefunded",
     "TARVO_WIN_TEST_COM_SLOW",
     {{"TARVO_SIM_CARD_WAIT_MS", "1000"}},
     false,
     TerminalOutcome::Kind::Approved,
     0,
     -1,
     {kInstalled, kLen40 + " timeout=1000 ms -> 180000 ms",
      " timeout=180001 ms -> 180001 ms"},
     {"esgotou", "cancelado", "incompleta", "code="}},
    {"CancelEndsTheCardWait",
     "TARVO_WIN_TEST_COM_NO_ANSWER",
     {{"TARVO_SIM_CARD_WAIT_MS", "1000"}},
     true,
     TerminalOutcome::Kind::Failed,
     -1019,
     -1,
     {kInstalled, kLen40 + " cancelado no app após ", "code=-1019"},
     {"esgotou", "incompleta"}},
    // The terminal sends 12 bytes of a 40-byte answer and stops.
    {"StalledAnswerEndsAfterFourChecks",
     "TARVO_WIN_TEST_COM_PARTIAL",
     {{"TARVO_SIM_CARD_WAIT_MS", "1000"}, {"TARVO_SIM_RESULT_WAIT_MS", "2000"}},
     false,
     TerminalOutcome::Kind::Failed,
     -1019,
     12,
     {kInstalled, kLen40 + " timeout=2000 ms -> 180000 ms",
      kLen40 + " resposta incompleta (12 bytes) — maquininha encerrou", "code=-1019"},
     {"esgotou", "cancelado"}},
};

void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.title; }

class FreshPayment : public testing::TestWithParam<PaymentCase> {};

// The patched import entries of the loaded SDK and BTSerial, and the lookup
// answered through the SDK's own entry.
void expect_interception() {
  HMODULE sdk = GetModuleHandleW(L"PPPagSeguro.dll");
  HMODULE serial = GetModuleHandleW(L"BTSerial.dll");
  ASSERT_NE(sdk, nullptr);
  ASSERT_NE(serial, nullptr);
  const auto points = terminal::timeout::interception();
  const auto lookup_slots = platform::import_slots(sdk, "GetProcAddress");
  const auto queue_slots = platform::import_slots(serial, "ClearCommError");
  ASSERT_EQ(lookup_slots.size(), 1u);
  ASSERT_EQ(queue_slots.size(), 1u);
  EXPECT_EQ(*lookup_slots[0], points.lookup_replacement);
  EXPECT_EQ(*queue_slots[0], points.queue_replacement);

  const FARPROC real_read = GetProcAddress(serial, "SerialPortRead");
  EXPECT_EQ(reinterpret_cast<void*>(terminal::timeout::real_serial_port_read().load()),
            reinterpret_cast<void*>(real_read));
  const auto lookup = reinterpret_cast<Lookup>(*lookup_slots[0]);
  EXPECT_EQ(reinterpret_cast<void*>(lookup(serial, "SerialPortRead")),
            reinterpret_cast<void*>(&terminal::stretched_serial_read));
  EXPECT_EQ(lookup(serial, "SerialPortWrite"), GetProcAddress(serial, "SerialPortWrite"));
  EXPECT_EQ(lookup(serial, "NoSuchFunction"), nullptr);
}

TEST_P(FreshPayment, StretchedReadsShapeTheOutcome) {
  claim_process();
  const PaymentCase& c = GetParam();
  const std::string port = required_env(c.port_variable);
  ASSERT_FALSE(port.empty());
  set_waits(c.waits);
  Folders s;
  copy_files(sdk_sim_dir(), s.sdk, {L"PPPagSeguro.dll", L"BTSerial.dll"});
  write_port(s.data.path(), port);
  const fs::path log = s.data.path() / "plugpag.log";

  terminal::TerminalSlot slot;
  base::Result<TerminalOutcome> outcome = base::fail("not run");
  std::thread payment([&] {
    outcome = terminal_test::held_payment(s.data.path(), s.sdk, slot, 1990, "REF-WINE",
                                          core::PaymentMethod::Credit, 1);
  });
  if (c.cancel_in_card_wait) {
    // The card wait has begun once its time-out is logged.
    EXPECT_TRUE(wait_for_line(log, "timeout=1000 ms -> 180000 ms"));
    terminal::cancel_terminal();
  }
  payment.join();

  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->kind, c.kind) << outcome->to_json().dump();
  EXPECT_EQ(outcome->code, c.code) << outcome->to_json().dump();
  const auto lines = read_lines(log);
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  for (const auto& part : c.lines) {
    EXPECT_EQ(count_containing(lines, part), 1u) << "wanted once: " << part << "\nlog:\n" << all;
  }
  for (const auto& part : c.absent) {
    EXPECT_EQ(count_containing(lines, part), 0u) << "unwanted: " << part << "\nlog:\n" << all;
  }

  if (c.kind != TerminalOutcome::Kind::Approved) {
    if (c.queue_count >= 0) {
      EXPECT_EQ(terminal::timeout::last_in_queue().load(), static_cast<unsigned>(c.queue_count));
    }
    return;
  }

  const terminal::TransactionResult& sale = outcome->result;
  EXPECT_EQ(sale.user_reference, "REF-WINE");
  EXPECT_EQ(sale.card_brand, "MASTERCARD");
  EXPECT_EQ(sale.transaction_code.size(), 32u);
  ASSERT_TRUE(slot.connected());
  expect_interception();

  auto refund = terminal_test::held_refund(s.data.path(), s.sdk, slot, sale.transaction_code);
  ASSERT_TRUE(refund.has_value()) << refund.error();
  EXPECT_EQ(refund->message, "ESTORNO APROVADO");
  EXPECT_NE(refund->transaction_code, sale.transaction_code);
  // The terminal has forgotten the sale: it cannot be refunded twice.
  auto again = terminal_test::held_refund(s.data.path(), s.sdk, slot, sale.transaction_code);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().rfind("This isn't the last sale", 0), 0u) << again.error();
}

INSTANTIATE_TEST_SUITE_P(Cases, FreshPayment, testing::ValuesIn(kPaymentCases),
                         [](const auto& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------- install

struct InstallCase {
  const char* title;
  bool ordinal_sdk;   // the look-alike that binds GetProcAddress by ordinal
  bool btserial;      // BTSerial.dll beside the SDK
  const char* line;
  const char* error;  // connect_terminal's failure, or nullptr
};

const InstallCase kInstallCases[] = {
    {"OrdinalOnlyLookupIsNotPatched", true, true,
     "serial: ajuste de timeout instalado (GetProcAddress=false, ClearCommError=true)", nullptr},
    {"BtSerialMissing", false, false,
     "serial: ajuste de timeout instalado (GetProcAddress=true, ClearCommError=false)",
     "Bluetooth driver (BTSerial) not found next to the SDK."},
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.title; }

class FreshInstall : public testing::TestWithParam<InstallCase> {};

TEST_P(FreshInstall, LogsWhatCouldBePatched) {
  claim_process();
  const InstallCase& c = GetParam();
  Folders s;
  if (c.ordinal_sdk) {
    copy_files(ordinal_sdk_dir(), s.sdk, {L"PPPagSeguro.dll", L"lookup_forward.dll"});
  } else {
    copy_files(sdk_sim_dir(), s.sdk, {L"PPPagSeguro.dll"});
  }
  if (c.btserial) copy_files(sdk_sim_dir(), s.sdk, {L"BTSerial.dll"});
  write_port(s.data.path(), "COM99");
  const fs::path log = s.data.path() / "plugpag.log";

  terminal::TerminalSlot slot;
  auto version = terminal::connect_terminal(s.data.path(), s.sdk, slot);
  EXPECT_EQ(read_lines(log), std::vector<std::string>{c.line});
  if (c.error) {
    ASSERT_FALSE(version.has_value());
    EXPECT_EQ(version.error(), c.error);
    EXPECT_FALSE(slot.connected());
    return;
  }
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, "");  // the look-alike has no GetVersionLib

  HMODULE sdk = GetModuleHandleW(L"PPPagSeguro.dll");
  HMODULE serial = GetModuleHandleW(L"BTSerial.dll");
  ASSERT_NE(sdk, nullptr);
  ASSERT_NE(serial, nullptr);
  EXPECT_TRUE(platform::import_slots(sdk, "GetProcAddress").empty());
  // Its lookup of SerialPortRead got BTSerial's own read: nothing is stretched.
  const auto resolved =
      reinterpret_cast<void* (*)()>(GetProcAddress(sdk, "fixture_serial_read"));
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved(), reinterpret_cast<void*>(GetProcAddress(serial, "SerialPortRead")));
  EXPECT_EQ(terminal::timeout::real_serial_port_read().load(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreshInstall, testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
