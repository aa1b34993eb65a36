// The stand-in billing service over real HTTP on loopback: recording a
// payment or a refund is idempotent per transaction code, every real state
// change is in /__control/records, and "500-after" loses the answer of a
// request the service did apply.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

extern char** environ;

namespace {
using Json = nlohmann::json;

// The service as a child process on a free port; it also stops when our end
// of its standard input closes, so a crashed test leaves nothing behind.
class Service {
 public:
  Service() {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const char* argv[] = {TARVO_DEVSERVICE_PATH, "--port", "0", "--client-secret", "test-secret",
                          "--exit-with-stdin", "1", nullptr};
    int rc = posix_spawn(&pid_, TARVO_DEVSERVICE_PATH, &actions, nullptr,
                         const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    keep_alive_ = in[1];
    if (rc != 0) throw std::runtime_error("cannot start the stand-in service");
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) != 0) throw std::runtime_error("stand-in said: " + line);
    port_ = std::stoi(line.substr(prefix.size()));
  }
  ~Service() {
    close(keep_alive_);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

  Json control(const std::string& method, const std::string& path, const Json& body = {}) const {
    auto http = client();
    auto res = method == "GET" ? http.Get(path.c_str())
                               : http.Post(path.c_str(), body.is_null() ? "{}" : body.dump(),
                                           "application/json");
    if (!res) throw std::runtime_error("control request failed: " + path);
    return Json::parse(res->body);
  }

 private:
  pid_t pid_ = -1;
  int keep_alive_ = -1;
  int port_ = 0;
};

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class Billing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new Service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    service_->control("POST", "/__control/reset");
    token_ = service_->control("POST", "/__control/tokens")["access_token"];
  }

  // POST /charges/{id}/{action} as the program sends it.
  httplib::Result post(const std::string& id, const std::string& action, const std::string& code) {
    Json body = action == "complete" ? Json{{"provider", "pagseguro"}, {"transactionCode", code}}
                                     : Json{{"source", "terminal"}, {"transactionCode", code}};
    httplib::Headers headers = {{"authorization", "Bearer " + token_},
                                {"x-org-id", "org_demo"},
                                {"x-billing-mode", "dev"}};
    return service_->client().Post(("/charges/" + id + "/" + action).c_str(), headers,
                                   body.dump(), "application/json");
  }

  Json charge(const std::string& id) { return service_->control("GET", "/__control/charges/" + id); }
  Json records() { return service_->control("GET", "/__control/records")["records"]; }

  static Service* service_;
  std::string token_;
};

Service* Billing::service_ = nullptr;

// One charge through payment, refund and their repeats; then the statuses
// neither request accepts.
TEST_F(Billing, RepeatsWithTheSameCodeAreHarmlessAndOtherCodesConflict) {
  struct Step {
    const char* charge;
    const char* action;
    const char* code;
    int status;
    const char* error;         // the answer's "error", when it is refused
    const char* stored_status;  // the charge afterwards
  };
  const Step steps[] = {
      {"ch_demo_1", "complete", "TX1", 200, nullptr, "PAID"},
      {"ch_demo_1", "complete", "TX1", 200, nullptr, "PAID"},
      {"ch_demo_1", "complete", "TX2", 409, "A cobrança já foi paga com outra transação", "PAID"},
      {"ch_demo_1", "refund-external", "RF1", 200, nullptr, "REFUNDED"},
      {"ch_demo_1", "refund-external", "RF1", 200, nullptr, "REFUNDED"},
      {"ch_demo_1", "refund-external", "RF2", 409,
       "A cobrança já foi estornada com outra transação", "REFUNDED"},
      {"ch_demo_1", "complete", "TX1", 409, "invalid_status", "REFUNDED"},
      {"ch_demo_canceled", "complete", "TX3", 409, "invalid_status", "CANCELED"},
      {"ch_demo_canceled", "refund-external", "RF3", 409, "invalid_status", "CANCELED"},
      {"ch_demo_credit3", "refund-external", "RF4", 409, "invalid_status", "PENDING"},
  };
  const long long start = now_ms();
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.charge) + " " + s.action + " " + s.code);
    auto res = post(s.charge, s.action, s.code);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, s.status) << res->body;
    const Json answer = Json::parse(res->body);
    if (s.error) {
      EXPECT_EQ(answer["error"], s.error);
      EXPECT_TRUE(answer["message"].is_string());
    } else {
      EXPECT_EQ(answer["status"], s.stored_status);
    }
    EXPECT_EQ(charge(s.charge)["status"], s.stored_status);
  }
  const Json stored = charge("ch_demo_1");
  EXPECT_EQ(stored["provider_transaction_code"], "TX1");
  EXPECT_EQ(stored["refund_transaction_code"], "RF1");

  const Json changes = records();
  ASSERT_EQ(changes.size(), 2u) << changes.dump();
  EXPECT_EQ(changes[0]["charge"], "ch_demo_1");
  EXPECT_EQ(changes[0]["kind"], "complete");
  EXPECT_EQ(changes[0]["code"], "TX1");
  EXPECT_EQ(changes[1]["kind"], "refund");
  EXPECT_EQ(changes[1]["code"], "RF1");
  EXPECT_GE(changes[0]["time"].get<long long>(), start);
  EXPECT_LE(changes[0]["time"].get<long long>(), changes[1]["time"].get<long long>());
  EXPECT_LE(changes[1]["time"].get<long long>(), now_ms());

  service_->control("POST", "/__control/reset");
  EXPECT_EQ(records(), Json::array());
}

// The answer is lost after the service recorded the request: the caller sees
// a 500, the charge changed all the same, and the retry with the same code is
// a harmless repeat.
TEST_F(Billing, AnswerLostAfterTheChangeWasRecorded) {
  for (const char* action : {"complete", "refund-external"}) {
    SCOPED_TRACE(action);
    service_->control("POST", "/__control/fault",
                      {{"path_prefix", std::string("/charges/ch_demo_1/") + action},
                       {"kind", "500-after"},
                       {"count", 1}});
    auto lost = post("ch_demo_1", action, "CODE1");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, 500);
    EXPECT_EQ(lost->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(lost->get_header_value_count("Content-Type"), 1u);
    EXPECT_NE(lost->body.find("Internal Server Error"), std::string::npos);

    auto retry = post("ch_demo_1", action, "CODE1");
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->status, 200);
  }
  EXPECT_EQ(charge("ch_demo_1")["status"], "REFUNDED");
  const Json changes = records();
  ASSERT_EQ(changes.size(), 2u) << changes.dump();
  EXPECT_EQ(changes[0]["kind"], "complete");
  EXPECT_EQ(changes[1]["kind"], "refund");

  // An unknown kind is refused, as before.
  auto http = service_->client();
  auto refused = http.Post("/__control/fault", R"({"kind":"500-sometimes"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
}

// A fault given a method touches only that method's requests under its path:
// the charge is fetched as usual while recording it fails.
TEST_F(Billing, FaultLimitedToOneMethod) {
  service_->control("POST", "/__control/fault",
                    {{"path_prefix", "/charges/ch_demo_1"}, {"method", "POST"},
                     {"kind", "500-html"}});
  httplib::Headers headers = {{"authorization", "Bearer " + token_},
                              {"x-org-id", "org_demo"},
                              {"x-billing-mode", "dev"}};
  auto fetched = service_->client().Get("/charges/ch_demo_1", headers);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  auto recorded = post("ch_demo_1", "complete", "CODE1");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->status, 500);
  EXPECT_EQ(charge("ch_demo_1")["status"], "PENDING");
}


}  // namespace
