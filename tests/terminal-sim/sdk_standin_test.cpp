// The SDK stand-in loaded from a private folder, talking to the simulated
// terminal over a real pseudo-terminal.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sdk_fixture.hpp"

namespace {
using namespace simtest;

TEST_F(SdkWithTerminal, ApprovedSaleFillsTheRecordAndIsRefundedOnceAcrossReloads) {
  start("approve");
  ASSERT_EQ(sim_->port(), "rfcomm0");
  auto sdk = connect();
  ASSERT_NE(sdk->get_version_lib(), nullptr);
  EXPECT_STRNE(sdk->get_version_lib(), "");

  // Bytes outside the ten fields must stay as the caller left them.
  Record sale(kRecordSize, 0x5A);
  ASSERT_EQ(sdk->simple_payment(1, 2, 3, "1990", "REF-12345", sale.data()), 0);
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    bool inside = false;
    for (const Field& f : kAllFields) inside |= i >= f.offset && i < f.offset + f.size;
    if (!inside) ASSERT_EQ(sale[i], 0x5A) << "byte " << i << " was written";
  }
  for (const Field& f : kAllFields) {  // NUL-padded: the last byte of each field is NUL
    EXPECT_EQ(sale[f.offset + f.size - 1], 0) << f.name;
    EXPECT_NE(text(sale, f), "") << f.name;
  }
  EXPECT_EQ(text(sale, kMessage), "TRANSA\xC7\xC3O APROVADA");  // ISO-8859-1 bytes
  EXPECT_EQ(text(sale, kCardBrand), "MASTERCARD");
  EXPECT_EQ(text(sale, kUserReference), "REF-12345");
  EXPECT_TRUE(std::regex_match(text(sale, kDate), std::regex(R"(\d\d/\d\d/\d{4})")));
  EXPECT_TRUE(std::regex_match(text(sale, kTime), std::regex(R"(\d\d:\d\d:\d\d)")));
  const std::string code = text(sale, kTransactionCode);

  // The program loads a fresh copy per connection: unload and connect again.
  sdk.reset();
  for (const char* lib : {"/libPPPagSeguro.so", "/libBTSerial.so"})
    EXPECT_EQ(dlopen((sdk_dir_ + lib).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
        << lib << " stayed loaded";
  sdk = connect();
  Record last(kRecordSize, 0);
  ASSERT_EQ(sdk->last_approved(last.data()), 0);
  EXPECT_EQ(text(last, kTransactionCode), code);
  EXPECT_EQ(text(last, kHostNsu), text(sale, kHostNsu));

  Record refund(kRecordSize, 0);
  ASSERT_EQ(sdk->cancel_transaction(refund.data()), 0);
  EXPECT_EQ(text(refund, kMessage), "ESTORNO APROVADO");
  EXPECT_NE(text(refund, kTransactionCode), "");
  EXPECT_NE(text(refund, kTransactionCode), code);

  Record after(kRecordSize, 0);
  // One card presented (the sale's); nothing left to send.
  EXPECT_EQ(sim_->control(control_, "status"),
            "scenario=approve delay=8000 last=- line=up cards=1 pending=0");
  EXPECT_EQ(sim_->control(control_, "scenario nonsense"), "error unknown scenario nonsense");
  EXPECT_EQ(sdk->last_approved(after.data()), -1018);
  EXPECT_EQ(sdk->cancel_transaction(after.data()), -1018);
}

// Each answer of the terminal, in one connection, so that every case also
// shows the line is usable again after the one before it (late or partial
// frames from an abandoned exchange are not mistaken for the next answer).
TEST_F(SdkWithTerminal, TerminalAnswersBecomeTheSdkCodes) {
  env_.set("TARVO_SIM_CARD_WAIT_MS", "1000");
  env_.set("TARVO_SIM_RESULT_WAIT_MS", "1000");
  start("approve", {"--delay-ms", "20000"});
  auto sdk = connect();

  // A customer slower than the card wait: the SDK gives up, and the sale the
  // terminal had not yet answered is not its last approved sale.
  scenario("slow");
  Record slow;
  EXPECT_EQ(pay(*sdk, slow), -1019);
  EXPECT_EQ(text(slow, kMessage), "TEMPO ESGOTADO AGUARDANDO O TERMINAL");
  EXPECT_EQ(sdk->last_approved(slow.data()), -1018);

  struct Case {
    const char* scenario;
    int code;
    const char* message;
    bool sale_data;
  };
  const Case cases[] = {
      {"decline", -1004, "SALDO INSUFICIENTE", false},
      {"decline-empty", -1004, "", false},
      {"approve", 0, "TRANSA\xC7\xC3O APROVADA", true},
      {"partial", -1019, "TEMPO ESGOTADO AGUARDANDO O TERMINAL", false},
      {"code-with-nsu", -1005, "FALHA NA IMPRESS\xC3O DO COMPROVANTE", true},
      {"no-answer", -1019, "TEMPO ESGOTADO AGUARDANDO O TERMINAL", false},
      {"not-ready", -1003, "TERMINAL OCUPADO", false},
      {"approve", 0, "TRANSA\xC7\xC3O APROVADA", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    scenario(c.scenario);
    Record r;
    EXPECT_EQ(pay(*sdk, r), c.code);
    EXPECT_EQ(text(r, kMessage), c.message);
    EXPECT_EQ(!text(r, kTransactionCode).empty() && !text(r, kHostNsu).empty(), c.sale_data);
  }

  // Refund side: not ready, and a terminal that has no last sale.
  Record r(kRecordSize, 0);
  scenario("not-ready");
  EXPECT_EQ(sdk->last_approved(r.data()), -1003);
  scenario("no-last-sale");
  EXPECT_EQ(sdk->last_approved(r.data()), -1018);
  EXPECT_EQ(sdk->cancel_transaction(r.data()), -1018);
}

TEST_F(SdkWithTerminal, RequestsTheTerminalCannotTakeAreRefused) {
  start("approve");
  auto sdk = connect();
  struct Case {
    int type, installment_type, installments;
    const char* amount;
  };
  const Case bad[] = {{1, 1, 1, "-5"}, {1, 1, 1, "0"}, {1, 1, 1, "19,90"}, {1, 1, 1, ""},
                      {4, 1, 1, "100"}, {2, 2, 3, "100"}, {1, 2, 1, "100"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.amount);
    Record r(kRecordSize, 0);
    EXPECT_EQ(sdk->simple_payment(c.type, c.installment_type, c.installments, c.amount, "R",
                                  r.data()),
              -1002);
  }
  Record r;
  EXPECT_EQ(pay(*sdk, r, "1"), 0) << "the line still works";
}

TEST_F(SdkWithTerminal, ConnectionFailures) {
  start("approve");
  {  // BTSerial missing from the SDK's own folder
    Sdk sdk(sdk_dir_, false);
    ASSERT_EQ(sdk.set_version_name("TarvoPOS", "0.1.0"), 0);
    EXPECT_EQ(sdk.init_bt_connection("rfcomm0"), -1010);
  }
  Sdk sdk(sdk_dir_, true);
  EXPECT_NE(sdk.init_bt_connection("rfcomm0"), 0) << "SetVersionName comes first";
  ASSERT_EQ(sdk.set_version_name("TarvoPOS", "0.1.0"), 0);
  EXPECT_EQ(sdk.init_bt_connection("rfcomm9"), -1003) << "no such port";
  EXPECT_NE(sdk.init_bt_connection("../tty"), 0) << "port names stay under dev/";
  Record r(kRecordSize, 0);
  EXPECT_EQ(sdk.simple_payment(1, 1, 1, "100", "R", r.data()), -1003) << "not connected";
  EXPECT_EQ(sdk.init_bt_connection("rfcomm0"), 0);
}

// The greeting answered late, and the log of requests with their arrival
// times that a caller reads to see what reached the terminal and when.
TEST_F(SdkWithTerminal, GreetingDelayAndRequestLog) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  auto now_ms = [] {
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  };
  const long long before = now_ms();
  start("approve", {"--greeting-delay-ms", "1000"});
  EXPECT_TRUE(control_lines("requests").empty());
  {
    Sdk sdk(sdk_dir_, true);
    env_.set("TARVO_SIM_HELLO_WAIT_MS", "300");
    EXPECT_EQ(init(sdk), -1003) << "the greeting is answered after the SDK stopped waiting";
    env_.set("TARVO_SIM_HELLO_WAIT_MS", "5000");
    EXPECT_EQ(init(sdk), 0) << "a late greeting is still answered";
  }
  EXPECT_EQ(control("greeting soon"), "error bad delay");
  ASSERT_EQ(control("greeting 0"), "ok");
  env_.set("TARVO_SIM_HELLO_WAIT_MS", "300");
  auto sdk = connect();
  Record r;
  ASSERT_EQ(pay(*sdk, r), 0);
  ASSERT_EQ(sdk->last_approved(r.data()), 0);
  const long long after = now_ms();

  const std::vector<std::string> kinds = {"HELO", "HELO", "HELO", "PAY", "LAST"};
  const auto lines = control_lines("requests");
  ASSERT_EQ(lines.size(), kinds.size());
  long long previous = before;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(R"(([A-Z]+) (\d{13}))")));
    EXPECT_EQ(m[1], kinds[i]);
    const long long at = std::stoll(m[2]);
    EXPECT_GE(at, previous);
    EXPECT_LE(at, after);
    previous = at;
  }

  EXPECT_EQ(control("requests clear"), "ok");
  EXPECT_TRUE(control_lines("requests").empty());
  ASSERT_EQ(pay(*sdk, r, "500", "REF-2"), 0);
  const auto paid = control_lines("requests");
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(paid[0].rfind("PAY ", 0), 0u);
  EXPECT_EQ(control("requests everything"), "error requests takes nothing or clear");
}

TEST_F(SdkWithTerminal, FixtureRootLooksLikeABoundRfcommPortAndIsRemovedOnTerm) {
  start("approve", {"--address", "A4:C1:38:0F:22:7B", "--adapter", "00:1A:7D:DA:71:13"});
  namespace fs = std::filesystem;
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  fs::path link = root_ + "/dev/rfcomm0";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
  EXPECT_EQ(read(root_ + "/sys/class/tty/rfcomm0/address"), "a4:c1:38:0f:22:7b\n");
  EXPECT_TRUE(fs::exists(root_ + "/sys/class/tty/rfcomm0/dev"));
  EXPECT_FALSE(fs::exists(root_ + "/sys/class/tty/rfcomm0/device/driver"));
  EXPECT_NE(read(root_ + "/var/lib/bluetooth/00:1A:7D:DA:71:13/A4:C1:38:0F:22:7B/info")
                .find("[General]\nName=Moderninha Pro\n"),
            std::string::npos);

  int status = sim_->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(root_ + "/sys"));
  EXPECT_FALSE(fs::exists(root_ + "/var"));
  EXPECT_FALSE(fs::exists(control_));
}

}  // namespace
