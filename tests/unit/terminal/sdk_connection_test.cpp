// Loading, naming, connecting and releasing the SDK, against recording fake
// SDK libraries loaded through the real loader.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/dynamic_library.hpp"
#include "terminal/cancel_flag.hpp"
#include "terminal/payment.hpp"
#include "terminal/refund.hpp"
#include "terminal/sdk_connection.hpp"
#include "held_operation.hpp"
#include "terminal_test_support.hpp"

namespace terminal {
namespace {

using terminal_test::read_lines;
using terminal_test::ScopedEnv;
using terminal_test::TempDir;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

const std::string kSdkFile = platform::library_file_name("PPPagSeguro");

// How many times `needle` appears in `text`.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// True once the thread `tid` of this process sleeps in the kernel's futex
// wait, where a thread blocked on a mutex or a condition variable is; false
// when it has not got there within `limit`.
bool waits_in_futex(pid_t tid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::string file = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  do {
    std::ifstream in(file);
    long number = -1;
    if (in >> number && number == SYS_futex) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

class SdkConnection : public ::testing::Test {
 protected:
  void use_sdk(const char* library) { terminal_test::make_sdk_folder(sdk_dir(), library); }
  fs::path data_dir() const { return tmp_.path() / "data"; }
  fs::path sdk_dir() const { return tmp_.path() / "sdk"; }
  fs::path calls_file() const { return tmp_.path() / "calls.txt"; }
  std::vector<std::string> calls() const { return read_lines(calls_file()); }
  base::Result<std::string> connect() { return connect_terminal(data_dir(), sdk_dir(), slot_); }

  TempDir tmp_;
  ScopedEnv env_{Env{{"FAKE_SDK_CALLS", calls_file().string()}}};
  TerminalSlot slot_;
};

TEST_F(SdkConnection, EmptyPortFailsBeforeAnythingIsLoaded) {
  use_sdk(FAKE_SDK_full_PATH);
  terminal_test::write_port(data_dir(), "");
  const auto connected = connect();
  ASSERT_FALSE(connected.has_value());
  EXPECT_EQ(connected.error(), "Choose the card terminal's Bluetooth port.");
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(slot_.connected());
}

TEST_F(SdkConnection, ConnectsWithNameVersionAndPortInZeroFilledBuffers) {
  use_sdk(FAKE_SDK_full_PATH);
  terminal_test::write_port(data_dir(), "COM123456789");  // cut to its first 8 bytes
  const auto first = connect();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, "fake-1.0");
  EXPECT_TRUE(slot_.connected());

  // A second connection releases the first copy and starts from a fresh load.
  const auto second = connect();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, "fake-1.0");
  const std::vector<std::string> expected{
      "SetVersionName TarvoPOS zero-filled 0.1.0 zero-filled",
      "InitBTConnection COM12345 zero-filled",
      "UnloadDriverConnection",
      "SetVersionName TarvoPOS zero-filled 0.1.0 zero-filled",
      "InitBTConnection COM12345 zero-filled"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(SdkConnection, FailuresLeaveNothingLoaded) {
  struct Case {
    const char* name;
    const char* library;  // nullptr: no library; "": not a library
    std::map<std::string, std::string> env;
    std::string message_prefix;
    std::size_t path_named;  // times the text names the library's path
  };
  const std::string path = (sdk_dir() / kSdkFile).string();
  const Case cases[] = {
      {"missing", nullptr, {}, "Couldn't load " + path + ": ", 1},
      {"not a library", "", {}, "Couldn't load " + path + ": ", 1},
      // The loader's own reason names the library it looked in.
      {"no SetVersionName", FAKE_SDK_no_set_version_PATH, {},
       "Função SetVersionName ausente no SDK: ", 1},
      {"SetVersionName refuses", FAKE_SDK_full_PATH, {{"FAKE_SDK_SET_VERSION_CODE", "7"}},
       "SetVersionName falhou (7)", 0},
      {"no BTSerial", FAKE_SDK_full_PATH, {{"FAKE_SDK_INIT_CODE", "-1010"}},
       "Bluetooth driver (BTSerial) not found next to the SDK.", 0},
      {"other init code", FAKE_SDK_full_PATH, {{"FAKE_SDK_INIT_CODE", "-1234"}},
       "PlugPag error (-1234).", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sdk_dir());
    fs::create_directories(sdk_dir());
    if (c.library && *c.library) use_sdk(c.library);
    if (c.library && !*c.library) std::ofstream(sdk_dir() / kSdkFile) << "not a library";
    terminal_test::write_port(data_dir(), "rfcomm0");
    ScopedEnv env(c.env);

    const auto result = connect();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().substr(0, c.message_prefix.size()), c.message_prefix);
    // A text that names the path names it once: the loader's reason does not repeat it.
    EXPECT_EQ(count_of(result.error(), path), c.path_named) << result.error();
    EXPECT_FALSE(slot_.connected());
    EXPECT_EQ(platform::find_loaded_module(kSdkFile), nullptr);
  }
}

TEST_F(SdkConnection, VersionTextIsOptionalAndRepaired) {
  terminal_test::write_port(data_dir(), "rfcomm0");
  use_sdk(FAKE_SDK_minimal_PATH);  // no GetVersionLib
  const auto without = connect();
  ASSERT_TRUE(without.has_value()) << without.error();
  EXPECT_EQ(*without, "");
  EXPECT_TRUE(slot_.connected());

  use_sdk(FAKE_SDK_full_PATH);
  {
    ScopedEnv env(Env{{"FAKE_SDK_VERSION", "(null)"}});
    const auto null_text = connect();
    ASSERT_TRUE(null_text.has_value()) << null_text.error();
    EXPECT_EQ(*null_text, "");
  }
  ScopedEnv env(Env{{"FAKE_SDK_VERSION", "2.0\xFF-x\xE2\x82"}});
  const auto broken = connect();
  ASSERT_TRUE(broken.has_value()) << broken.error();
  EXPECT_EQ(*broken, "2.0\xEF\xBF\xBD-x\xEF\xBF\xBD");
}

TEST_F(SdkConnection, PaymentSendsTheRequestWithAFreshRecord) {
  use_sdk(FAKE_SDK_full_PATH);
  terminal_test::write_port(data_dir(), "rfcomm0");
  const auto outcome = terminal_test::held_payment(data_dir(), sdk_dir(), slot_, 1990,
                                                   "ABCDEFGHIJKL", core::PaymentMethod::Credit, 3);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->kind, TerminalOutcome::Kind::Approved);
  EXPECT_EQ(calls().back(),
            "SimplePaymentTransaction type=1 installment_type=2 installments=3 amount=1990 "
            "zero-filled ref=ABCDEFGHIJ zero-filled record=zero");
  EXPECT_TRUE(terminal_test::payment_lines(data_dir() / "plugpag.log").empty());  // code 0
}

TEST_F(SdkConnection, MissingOperationFunctionsFail) {
  use_sdk(FAKE_SDK_minimal_PATH);
  terminal_test::write_port(data_dir(), "rfcomm0");
  const auto paid = terminal_test::held_payment(data_dir(), sdk_dir(), slot_, 100, "R",
                                                core::PaymentMethod::Debit, 1);
  ASSERT_FALSE(paid.has_value());
  EXPECT_EQ(paid.error().rfind("Função SimplePaymentTransaction ausente no SDK: ", 0), 0u)
      << paid.error();

  const auto refunded = terminal_test::held_refund(data_dir(), sdk_dir(), slot_, "T1");
  ASSERT_FALSE(refunded.has_value());
  EXPECT_EQ(refunded.error().rfind("Função CancelTransaction ausente no SDK: ", 0), 0u)
      << refunded.error();
}

TEST_F(SdkConnection, EmptyRefundCodeAsksForTheLastSaleButRefundsNothing) {
  use_sdk(FAKE_SDK_full_PATH);
  terminal_test::write_port(data_dir(), "rfcomm0");
  const auto refunded = terminal_test::held_refund(data_dir(), sdk_dir(), slot_, "");
  ASSERT_FALSE(refunded.has_value());
  EXPECT_EQ(refunded.error().rfind("This isn't the last sale made on this card terminal — ", 0), 0u)
      << refunded.error();
  ASSERT_GE(calls().size(), 3u);
  EXPECT_EQ(calls().at(2), "GetLastApprovedTransactionStatus record=zero");
  for (const auto& line : calls()) EXPECT_EQ(line.find("CancelTransaction"), std::string::npos);
}

TEST_F(SdkConnection, ConnectionClearsALeftoverCancel) {
  use_sdk(FAKE_SDK_full_PATH);
  terminal_test::write_port(data_dir(), "rfcomm0");
  cancel_terminal();
  cancel_terminal();  // twice has the effect of once
  EXPECT_TRUE(cancel_requested().load());
  ASSERT_TRUE(connect().has_value());
  EXPECT_FALSE(cancel_requested().load());
}

// The slot itself: deferred unload, poisoning, one holder at a time.
class Slot : public SdkConnection {
 protected:
  void hold_library(TerminalSlot::Guard& guard) {
    auto library = load_sdk(sdk_dir());
    ASSERT_TRUE(library.has_value()) << library.error();
    guard.store(std::move(*library));
  }
};

TEST_F(Slot, UnloadRequestedWhileBusyHappensAtRelease) {
  use_sdk(FAKE_SDK_full_PATH);
  {
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value());
    hold_library(*guard);
    EXPECT_TRUE(slot_.connected());
    EXPECT_TRUE(slot_.unload_when_free().has_value());  // answers without waiting
    EXPECT_TRUE(slot_.connected());
    EXPECT_EQ(calls().back(), "SetVersionName TarvoPOS zero-filled 0.1.0 zero-filled");
  }
  EXPECT_FALSE(slot_.connected());
  EXPECT_EQ(calls().back(), "UnloadDriverConnection");
  EXPECT_EQ(platform::find_loaded_module(kSdkFile), nullptr);

  // The request was used up: the next holder keeps its library.
  {
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value()) << guard.error();
    hold_library(*guard);
  }
  EXPECT_TRUE(slot_.connected());
  EXPECT_TRUE(slot_.unload_when_free().has_value());  // free: unloads at once
  EXPECT_FALSE(slot_.connected());
}

TEST_F(Slot, AHolderThatThrowsPoisonsTheSlot) {
  use_sdk(FAKE_SDK_full_PATH);
  try {
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value()) << guard.error();
    hold_library(*guard);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(slot_.connected());
  const std::string poisoned = "poisoned lock: another task failed inside";
  const auto lock = slot_.lock();
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error(), poisoned);
  const auto unload = slot_.unload_when_free();
  ASSERT_FALSE(unload.has_value());
  EXPECT_EQ(unload.error(), poisoned);
  const auto connected = connect();
  ASSERT_FALSE(connected.has_value());
  EXPECT_EQ(connected.error(), poisoned);
}

TEST_F(Slot, ASecondHolderWaitsForTheFirst) {
  auto first = slot_.lock();
  ASSERT_TRUE(first.has_value());
  std::atomic<pid_t> second_tid{0};
  std::atomic<bool> second_has_it{false};
  std::thread second([&] {
    second_tid = static_cast<pid_t>(syscall(SYS_gettid));
    auto guard = slot_.lock();
    second_has_it = guard.has_value();
  });
  // The second holder asleep in the slot's wait: it asked and was not let in.
  const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (second_tid.load() == 0 && std::chrono::steady_clock::now() < started_by) {
    std::this_thread::yield();
  }
  const bool waiting = waits_in_futex(second_tid.load(), std::chrono::seconds(30));
  EXPECT_TRUE(waiting) << "the second holder never waited for the slot";
  EXPECT_FALSE(second_has_it.load());
  { auto release = std::move(*first); }
  second.join();
  EXPECT_TRUE(second_has_it.load());
}

// Each library stored is a connection of its own: a new id every time, none
// without a library. The cancel flag belongs to the holder: taken and
// released, the slot clears it, so a late cancel reaches nobody after.
TEST_F(Slot, EveryConnectionHasItsOwnIdAndTheCancelFlagEndsWithItsHolder) {
  use_sdk(FAKE_SDK_full_PATH);
  std::string first_id;
  {
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->connection_id(), "");
    hold_library(*guard);
    first_id = guard->connection_id();
    EXPECT_EQ(first_id.size(), 32u);
    cancel_terminal();  // the operator cancels this holder's operation
    EXPECT_TRUE(cancel_requested().load());
  }
  EXPECT_FALSE(cancel_requested().load());
  {
    auto guard = slot_.lock();
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->connection_id(), first_id) << "the same connection, kept";
    hold_library(*guard);  // a reconnection
    EXPECT_NE(guard->connection_id(), first_id);
    EXPECT_FALSE(guard->connection_id().empty());
    guard->unload();
    EXPECT_EQ(guard->connection_id(), "");
  }
  cancel_terminal();  // after the holder let go: reaches nobody
  auto next = slot_.lock();
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(cancel_requested().load());
}

}  // namespace
}  // namespace terminal
