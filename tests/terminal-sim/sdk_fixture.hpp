/*
 * Each test gets a fresh temporary folder from SetUp, holding the fixture root, an SDK folder
 * whose name contains a space, and the control socket path, and TARVO_POS_SYSROOT points at that
 * root for the test's lifetime. start() must come before scenario, control, init and connect,
 * because they all use sim_. connect() loads and greets a fresh SDK copy, pay() runs a sale into a
 * zeroed record, and text() reads fields back from it.
 */
#pragma once
// The fixture shared by the SDK stand-in tests: a simulated terminal published
// as rfcomm0 in a fixture root with a control socket, the SDK stand-in copied
// into a private folder and connected to it, and the result record's fields.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim_harness.hpp"

namespace simtest {

// The fields are contiguous: message runs 65543 to 66567, where transaction_code begins, and so on
// up to terminal_serial, which ends at 66687 + 66 = 66753, the record's end. Bytes 0 to 65542
// belong to no field.
constexpr std::size_t kRecordSize = 66753;
struct Field {
  const char* name;
  std::size_t offset;
  std::size_t size;
};
constexpr Field kMessage{"message", 65543, 1024};
constexpr Field kTransactionCode{"transaction_code", 66567, 33};
constexpr Field kDate{"date", 66600, 11};
constexpr Field kTime{"time", 66611, 9};
constexpr Field kHostNsu{"host_nsu", 66620, 13};
constexpr Field kCardBrand{"card_brand", 66633, 31};
constexpr Field kBin{"bin", 66664, 7};
constexpr Field kHolder{"holder", 66671, 5};
constexpr Field kUserReference{"user_reference", 66676, 11};
constexpr Field kTerminalSerial{"terminal_serial", 66687, 66};
constexpr Field kAllFields[] = {kMessage, kTransactionCode, kDate,  kTime,          kHostNsu,
                                kCardBrand, kBin,           kHolder, kUserReference, kTerminalSerial};

using Record = std::vector<unsigned char>;

// Stops at the first NUL or after f.size bytes, so it never reads past the field. A bin holding
// "123456" then NUL gives "123456".
inline std::string text(const Record& r, const Field& f) {
  const char* start = reinterpret_cast<const char*>(r.data() + f.offset);
  return std::string(start, strnlen(start, f.size));
}

// Only the pointer is stored, so each name must outlive the guard. Every name is unset on
// destruction, even one that existed before the test.
class EnvGuard {
 public:
  void set(const char* name, const std::string& value) {
    names_.push_back(name);
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    for (auto* n : names_) unsetenv(n);
  }

 private:
  std::vector<const char*> names_;
};

class SdkWithTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() + "/root";
    sdk_dir_ = tmp_.path() + "/sdk dir";
    control_ = tmp_.path() + "/control.sock";
    std::filesystem::create_directories(sdk_dir_);
    env_.set("TARVO_POS_SYSROOT", root_);
  }

  void start(const std::string& scenario, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--sysroot", root_, "--control", control_,
                                     "--scenario", scenario};
    args.insert(args.end(), extra.begin(), extra.end());
    sim_ = std::make_unique<SimulatedTerminal>(args);
  }

  void scenario(const std::string& name) {
    ASSERT_EQ(sim_->control(control_, "scenario " + name), "ok");
  }

  std::string control(const std::string& line) { return sim_->control(control_, line); }
  std::vector<std::string> control_lines(const std::string& line) {
    return sim_->control_lines(control_, line);
  }

  // InitBTConnection's answer on a fresh copy of the SDK.
  int init(Sdk& sdk) {
    EXPECT_EQ(sdk.set_version_name("TarvoPOS", "0.1.0"), 0);
    // Nine zeroed bytes, of which strncpy fills at most eight, so the port name always ends in
    // NUL. A longer name would be cut to eight characters.
    char port[9] = {};
    std::strncpy(port, sim_->port().c_str(), 8);
    return sdk.init_bt_connection(port);
  }

  std::unique_ptr<Sdk> connect() {
    auto sdk = std::make_unique<Sdk>(sdk_dir_, true);
    EXPECT_EQ(init(*sdk), 0);
    return sdk;
  }

  static int pay(Sdk& sdk, Record& record, const char* amount = "1990",
                 const char* reference = "REF-12345") {
    // Resizes and zeroes the record, so callers may pass an empty Record.
    record.assign(kRecordSize, 0);
    return sdk.simple_payment(1, 1, 1, amount, reference, record.data());
  }

  // Members are destroyed in reverse order: sim_ stops the simulator first, env_ then unsets the
  // variables, and tmp_ removes the folder last.
  TempDir tmp_;
  EnvGuard env_;
  std::string root_, sdk_dir_, control_;
  std::unique_ptr<SimulatedTerminal> sim_;
};

}  // namespace simtest
