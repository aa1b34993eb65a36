// The time-out adjustment installed in the SDK stand-in and exercised through
// real payments against the simulated terminal on a pseudo-terminal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <thread>

#include "core/settings.hpp"
#include "platform/dynamic_library.hpp"
#include "platform/import_patch.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_log.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/timeout_adjustment.hpp"
#include "held_operation.hpp"
#include "timeout_fresh_process.hpp"

#if defined(TIMEOUT_SDK_SIM_DIR) && defined(TIMEOUT_TERMINAL_SIM_EXE)
namespace {

using namespace timeout_test;
using terminal::TerminalOutcome;

// Folder holding the SDK and BTSerial libraries that the payments load; the whole suite is built
// only when this path and the simulator's path are defined.
const fs::path kSimDir = TIMEOUT_SDK_SIM_DIR;
// Folder whose SDK library exports fixture_resolve_serial_read, used when the lookup must stay
// unpatched.
const fs::path kWithoutLookupDir = TIMEOUT_FIXTURE_SDK_DIR;
const std::string kSdkFile = "libPPPagSeguro.so";
const std::string kSerialFile = "libBTSerial.so";

// ---------------------------------------------------------------- install

enum class SdkFolder { StandIn, StandInWithoutBtSerial, WithoutLookup, NothingLoaded };

// One installation scenario and the exact line install_timeout_adjustment must log for it.
struct InstallCase {
  const char* title;
  SdkFolder folder;
  const char* line;
};

// The two flags tell whether the SDK's symbol lookup and BTSerial's queue query were patched; with
// no SDK loaded, only a no-adjustment line is written.
const InstallCase kInstallCases[] = {
    {"StandIn", SdkFolder::StandIn,
     "serial: ajuste de timeout instalado (GetProcAddress=true, ClearCommError=true)"},
    {"BtSerialMissing", SdkFolder::StandInWithoutBtSerial,
     "serial: ajuste de timeout instalado (GetProcAddress=true, ClearCommError=false)"},
    {"LookupOutOfReach", SdkFolder::WithoutLookup,
     "serial: ajuste de timeout instalado (GetProcAddress=false, ClearCommError=true)"},
    {"SdkNotLoaded", SdkFolder::NothingLoaded,
     "serial: libPPPagSeguro.so não está carregado — sem ajuste de timeout"},
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.title; }

class TimeoutInstall : public testing::TestWithParam<InstallCase> {};

TEST_P(TimeoutInstall, LogsWhatWasPatchedToTheFirstPathOnly) {
  // The log path is kept from the first installation on, as the second call below shows, so each
  // case needs a process where nothing was installed yet.
  in_fresh_process([&] {
    const InstallCase& c = GetParam();
    TempDir dir;
    const fs::path log = dir.path() / "plugpag.log";
    terminal::append_serial_log("before any installation");  // no path yet: dropped

    std::optional<platform::DynamicLibrary> sdk;
    fs::path sdk_folder = c.folder == SdkFolder::WithoutLookup ? kWithoutLookupDir : kSimDir;
    // The SDK library is copied alone into a new folder, so no libBTSerial.so sits beside it.
    if (c.folder == SdkFolder::StandInWithoutBtSerial) {
      sdk_folder = dir.path() / "sdk";
      fs::create_directory(sdk_folder);
      fs::copy_file(kSimDir / kSdkFile, sdk_folder / kSdkFile);
    }
    // For WithoutLookup this still points at kSimDir, so BTSerial stays reachable though the SDK
    // comes from elsewhere; in BtSerialMissing the folder lacks it, hence ClearCommError=false.
    platform::set_extra_search_folder(c.folder == SdkFolder::WithoutLookup ? kSimDir : sdk_folder);
    if (c.folder != SdkFolder::NothingLoaded) {
      auto loaded = platform::DynamicLibrary::load(sdk_folder / kSdkFile);
      ASSERT_TRUE(loaded.has_value()) << loaded.error();
      // Held until the lambda ends so the import slots can still be read.
      sdk.emplace(std::move(*loaded));
    }

    terminal::install_timeout_adjustment(log);
    terminal::install_timeout_adjustment(dir.path() / "second.log");  // path already set
    // Both calls write the same line to the first path, so it appears twice; the second path is
    // ignored and never created.
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{c.line, c.line}));
    EXPECT_FALSE(fs::exists(dir.path() / "second.log"));

    if (c.folder == SdkFolder::StandIn) {
      auto points = terminal::timeout::interception();
      // In StandIn every dlsym slot of the SDK must now hold the replacement lookup.
      auto slots = platform::import_slots(sdk->native_handle(), "dlsym");
      ASSERT_FALSE(slots.empty());
      for (void** slot : slots) EXPECT_EQ(*slot, points.lookup_replacement);
    }
    if (c.folder == SdkFolder::WithoutLookup) {
      // The SDK's own lookup of SerialPortRead yields BTSerial's function.
      auto resolve = reinterpret_cast<void* (*)(const char*)>(
          sdk->symbol("fixture_resolve_serial_read"));
      ASSERT_NE(resolve, nullptr);
      // RTLD_NOLOAD yields a handle only if BTSerial is already loaded; the dlclose below drops
      // the reference this takes.
      void* serial = dlopen((kSimDir / kSerialFile).c_str(), RTLD_NOW | RTLD_NOLOAD);
      ASSERT_NE(serial, nullptr);
      void* resolved = resolve((kSimDir / kSerialFile).c_str());
      EXPECT_EQ(resolved, dlsym(serial, "SerialPortRead"));
      EXPECT_NE(resolved, reinterpret_cast<void*>(&terminal::stretched_serial_read));
      // Nothing recorded the real read, since the lookup was never intercepted.
      EXPECT_EQ(terminal::timeout::real_serial_port_read().load(), nullptr);
      dlclose(serial);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Folders, TimeoutInstall, testing::ValuesIn(kInstallCases),
                         [](const auto& info) { return std::string(info.param.title); });

// ---------------------------------------------------------------- payments

struct Wait {
  // An environment variable the SDK reads for one of its waits, with the milliseconds to set.
  const char* variable;
  const char* ms;
};

struct PaymentCase {
  const char* title;
  const char* scenario;
  const char* delay_ms;  // the slow customer's time at the terminal
  std::vector<Wait> waits;
  // When set, the test cancels as soon as the card wait's time-out is logged.
  bool cancel_in_card_wait;
  TerminalOutcome::Kind kind;
  int code;
  std::vector<std::string> lines;   // each on exactly one line of the log
  std::vector<std::string> absent;  // on no line
};

const std::string kLen40 = "serial: SerialPortRead len=40";

// In SlowCustomerIsWaitedFor the 4000 ms delay outlasts the 1000 ms card wait, which is logged
// stretched to 180000 ms; the acknowledgement and body waits, both 500 ms, share one line because
// each time-out value is logged once. In StalledAnswerEndsAfterFourChecks, 12 of 40 bytes end the
// read with -1019.
const PaymentCase kPaymentCases[] = {
    {"SlowCustomerIsWaitedFor",
     "slow",
     "4000",
     {{"TARVO_SIM_HELLO_WAIT_MS", "180001"},
      {"TARVO_SIM_ACK_WAIT_MS", "500"},
      {"TARVO_SIM_BODY_WAIT_MS", "500"},
      {"TARVO_SIM_CARD_WAIT_MS", "1000"},
      {"TARVO_SIM_RESULT_WAIT_MS", "180000"}},
     false,
     TerminalOutcome::Kind::Approved,
     0,
     {"serial: ajuste de timeout instalado (GetProcAddress=true, ClearCommError=true)",
      kLen40 + " timeout=180001 ms -> 180001 ms", " timeout=500 ms -> 500 ms",
      kLen40 + " timeout=1000 ms -> 180000 ms", kLen40 + " timeout=180000 ms -> 180000 ms"},
     {"esgotou", "cancelado", "incompleta", "code="}},
    {"CancelEndsTheCardWait",
     "no-answer",
     "0",
     {{"TARVO_SIM_ACK_WAIT_MS", "500"}, {"TARVO_SIM_CARD_WAIT_MS", "1000"}},
     true,
     TerminalOutcome::Kind::Failed,
     -1019,
     {kLen40 + " timeout=1000 ms -> 180000 ms", kLen40 + " cancelado no app após ", "code=-1019"},
     {"esgotou", "incompleta"}},
    {"StalledAnswerEndsAfterFourChecks",
     "partial",
     "0",
     {{"TARVO_SIM_ACK_WAIT_MS", "500"},
      {"TARVO_SIM_CARD_WAIT_MS", "1000"},
      {"TARVO_SIM_RESULT_WAIT_MS", "2000"}},
     false,
     TerminalOutcome::Kind::Failed,
     -1019,
     {kLen40 + " timeout=2000 ms -> 180000 ms",
      kLen40 + " resposta incompleta (12 bytes) — maquininha encerrou", "code=-1019"},
     {"esgotou", "cancelado"}},
};

void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.title; }

class TimeoutPayment : public testing::TestWithParam<PaymentCase> {};

TEST_P(TimeoutPayment, StretchedReadsShapeThePaymentOutcome) {
  in_fresh_process([&] {
    const PaymentCase& c = GetParam();
    // Set before the payment starts so the SDK sees these waits; the 1 replaces any value already
    // there.
    for (const Wait& w : c.waits) setenv(w.variable, w.ms, 1);
    TempDir dir;
    // The simulator plays the terminal for the given scenario and delay on its own port.
    Simulator sim(TIMEOUT_TERMINAL_SIM_EXE, {"--scenario", c.scenario, "--delay-ms", c.delay_ms});
    core::Settings settings;
    settings.com_port = sim.port();
    // The payment finds the simulator's port through the settings saved in the data folder.
    ASSERT_TRUE(core::save_settings(dir.path(), settings).has_value());
    const fs::path log = dir.path() / "plugpag.log";

    terminal::TerminalSlot slot;
    base::Result<TerminalOutcome> outcome = base::fail("not run");
    // Runs on its own thread so this one can cancel it while it blocks in the card wait.
    std::thread payment([&] {
      outcome = terminal_test::held_payment(dir.path(), kSimDir, slot, 1990, "REF-TIMEOUT",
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
    // Requiring exactly one match also catches a record logged twice; the whole log goes with any
    // failure.
    for (const auto& part : c.lines) EXPECT_EQ(count_containing(lines, part), 1u) << part << "\n" << all;
    for (const auto& part : c.absent) EXPECT_EQ(count_containing(lines, part), 0u) << part << "\n" << all;
  });
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TimeoutPayment, testing::ValuesIn(kPaymentCases),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
#else
// Without the build paths the suite still shows up, as one skipped test.
TEST(TimeoutSdk, NeedsTheSdkStandIn) { GTEST_SKIP() << "built without the SDK stand-in"; }
#endif
