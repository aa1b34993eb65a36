// logout, billing and organizations as the page calls them: arguments in,
// settings from the data folder, the stand-in service on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/command_table.hpp"
#include "core/blocking_pool.hpp"
#include "core/dispatcher.hpp"
#include "core/recording_host.hpp"
#include "core/settings.hpp"
#include "session/billing.hpp"
#include "session/dev_service_suite.hpp"
#include "session/session_store.hpp"

namespace {

class SessionCommands : public test::DevServiceSuite {
 protected:
  void SetUp() override {
    service_->reset();
    ::setenv("TARVO_POS_API_URL", (service_->base_url() + "/").c_str(), 1);
    context_.state = std::make_shared<commands::AppState>();
    context_.state->data_dir = dir_.path();
    context_.state->session = session::SessionStore::load(dir_.path(), service_->accounts());
    commands::add_session_commands(table_, context_);
  }

  void TearDown() override { ::unsetenv("TARVO_POS_API_URL"); }

  base::Result<base::Json> call(const std::string& name, const base::Json& args) {
    const core::CommandSpec* entry = table_.find(name);
    EXPECT_NE(entry, nullptr) << name;
    return entry->handler(args);
  }

  void sign_in() {
    ASSERT_TRUE(service_->sign_in(*context_.state->session));
  }

  test::TempDir dir_;
  commands::CommandContext context_;
  core::CommandTable table_;
};

TEST_F(SessionCommands, RunWhereTheyBelong) {
  EXPECT_EQ(table_.find("logout")->runs, core::RunsOn::Inline);
  EXPECT_EQ(table_.find("billing")->runs, core::RunsOn::PageCall);
  EXPECT_EQ(table_.find("organizations")->runs, core::RunsOn::PageCall);
}

TEST_F(SessionCommands, BillingUsesSavedOrganisationAndMode) {
  sign_in();
  core::Settings saved;
  saved.org_id = "org_demo";
  saved.mode = "dev";
  ASSERT_TRUE(core::save_settings(dir_.path(), saved));

  auto charge =
      call("billing", {{"method", "GET"}, {"path", "/charges/ch_demo_1"}, {"body", nullptr}});
  ASSERT_TRUE(charge) << charge.error();
  EXPECT_EQ((*charge)["amount"], 1990);
  const base::Json sent = service_->last_request();
  EXPECT_EQ(sent["path"], "/charges/ch_demo_1");  // one "/" although the base ends in one
  EXPECT_EQ(sent["headers"]["x-org-id"], "org_demo");
  EXPECT_EQ(sent["headers"]["x-billing-mode"], "dev");
}

TEST_F(SessionCommands, BillingRefusesBadPathsBeforeAnythingElse) {
  for (const char* path : {"", "charges/1"}) {
    auto answer = call("billing", {{"method", "GET"}, {"path", path}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Caminho inválido");
  }
  // No organisation saved: refused before any network use.
  EXPECT_EQ(call("billing", {{"method", "GET"}, {"path", "/charges/1"}}).error(),
            "Choose an organization.");
  EXPECT_EQ(service_->request_count(), 0);
}

// The page's billing calls by allow-list: GET of one charge, one segment.
// Every other method and every spelling a server could read as another path
// (a recording of money among them) is refused before any request leaves.
TEST_F(SessionCommands, BillingServesOnlyTheCallsThePageMakes) {
  sign_in();
  core::Settings saved;
  saved.org_id = "org_demo";
  saved.mode = "dev";
  ASSERT_TRUE(core::save_settings(dir_.path(), saved));
  const base::Json record = {{"provider", "pagseguro"}, {"transactionCode", "MADE-UP"}};
  struct Case {
    const char* method;
    std::string path;
    base::Json body = nullptr;
  };
  const Case refused[] = {
      // Recording money, however spelt.
      {"POST", "/charges/ch_demo_1/complete", record},
      {"POST", "/charges/ch_demo_1/refund-external", record},
      {"POST", "/charges/ch_demo_1/%63omplete", record},
      {"POST", "/charges/ch_demo_1%2Fcomplete", record},
      {"POST", "/charges/ch_demo_1", record},
      // Other methods on the one allowed path, and the method's spelling.
      {"PATCH", "/charges/ch_demo_1", {{"status", "PAID"}}},
      {"PUT", "/charges/ch_demo_1", {{"status", "PAID"}}},
      {"DELETE", "/charges/ch_demo_1"},
      {"HEAD", "/charges/ch_demo_1"},
      {"OPTIONS", "/charges/ch_demo_1"},
      {"get", "/charges/ch_demo_1"},
      {"GET ", "/charges/ch_demo_1"},
      {"GET", "/charges/ch_demo_1", {{"a", 1}}},  // a GET with a body
      // One segment, and nothing a server may strip, fold or decode into another path.
      {"GET", "/charges/ch_demo_1/complete"},
      {"GET", "/charges/ch_demo_1;/complete"},
      {"GET", "/charges/ch_demo_1;jsessionid=x"},
      {"GET", "/charges/ch_demo_1/complete;x"},
      {"GET", "/charges/ch_demo_1."},
      {"GET", "/charges/."},
      {"GET", "/charges/.."},
      {"GET", "/charges/ch_demo_1%20"},
      {"GET", "/charges/ch_demo_1%09"},
      {"GET", "/charges/ch_demo_1%00"},
      {"GET", "/charges/ch_demo_1%2e"},
      {"GET", "/charges/%2e%2e"},
      {"GET", "/charges/%2E%2E%2Forganizations"},
      {"GET", "/charges/ch_demo_1%2Fcomplete"},
      {"GET", "/charges/ch_demo_1%5Ccomplete"},
      {"GET", "/charges/ch_demo_1%3Bx"},
      {"GET", "/charges/ch_demo_1%25"},
      {"GET", "/charges/%63h_demo_1"},
      {"GET", "/charges/ch_demo_1%C0%AFcomplete"},  // overlong "/"
      {"GET", "/charges/ch_demo_1\xC0\xAF" "complete"},
      {"GET", "/charges/ch_demo_\xEF\xBC\x91"},  // fullwidth digit one
      {"GET", "/\xEF\xBD\x83harges/ch_demo_1"},    // fullwidth c
      {"GET", "/charges/ch_demo_1 "},
      {"GET", "/charges/ch_demo_1\t"},
      {"GET", std::string("/charges/ch_demo_1\0", 19)},
      {"GET", "/charges/ch_demo_1?x=1"},
      {"GET", "/charges/ch_demo_1#top"},
      {"GET", "/charges/"},
      {"GET", "/charges"},
      {"GET", "/Charges/ch_demo_1"},
      {"GET", "//charges/ch_demo_1"},
      {"GET", "/charges//ch_demo_1"},
      {"GET", "/charges\\ch_demo_1"},
      {"GET", "/organizations"},
      {"GET", "/charges/ch_demo_1%"},
      {"GET", "/charges/ch_demo_1%4"},
      {"GET", "/charges/%20ch_demo_1"},      // a space at either end
      {"GET", "/charges/ch%c3%a9"},          // lower-case escapes: a second spelling
      {"GET", "/charges/ch%C3"},             // half a character
      {"GET", "/charges/ch%C2%85x"},         // a C1 control
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.method) + " " + base::Json(c.path).dump(-1, ' ', false,
                                                                        base::Json::error_handler_t::replace));
    auto answer = call("billing", {{"method", c.method}, {"path", c.path}, {"body", c.body}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "The page cannot make this billing call.");
  }
  EXPECT_EQ(service_->request_count(), 0);
  EXPECT_TRUE(service_->control("GET", "/__control/records")["records"].empty());

  // What the page sends goes, ids of odd characters (escaped) and words
  // that read like a refused path included.
  for (const char* path : {"/charges/ch_demo_1", "/charges/complete", "/charges/a.b-c_d~e",
                           "/charges/ch%2Bx", "/charges/ch%40org%3A1",
                           "/charges/bd%20cancel%20%C3%A9"}) {
    SCOPED_TRACE(path);
    (void)call("billing", {{"method", "GET"}, {"path", path}, {"body", nullptr}});
  }
  EXPECT_EQ(service_->request_count(), 6);
}

// 70 page billing calls that the service never answers, then one call of
// the money path (a Task, as record_sale and terminal_pay are, making the
// billing request the desk's recording makes): the page's calls hold only
// their own share of the program's pool, so the money path's call is
// answered while every one of them still waits.
TEST_F(SessionCommands, PageCallsThatNeverAnswerLeaveThePoolToTheMoneyPath) {
  sign_in();
  core::Settings saved;
  saved.org_id = "org_demo";
  saved.mode = "dev";
  ASSERT_TRUE(core::save_settings(dir_.path(), saved));
  service_->fault("/charges/ch_hangs", "hang");  // until the reset below

  const auto pool = core::make_thread_pool();  // the program's pool, 64 workers
  testing_support::RecordingHost host;
  core::CommandTable table;
  commands::add_session_commands(table, context_);
  table.add({"money_path_call", core::RunsOn::Task, [this](const base::Json&) {
               return session::billing_request(*context_.state->session,
                                               core::load_settings(dir_.path()), "GET",
                                               "/charges/ch_demo_1", std::nullopt);
             }});
  core::Capability capability{"main",
                              {core::allow_permission("billing"),
                               core::allow_permission("money_path_call")}};
  core::Dispatcher dispatcher(std::move(table), capability, *pool, host);

  std::vector<std::string> answered;  // in the order the replies came
  constexpr int kHanging = 70;
  for (int i = 0; i < kHanging; ++i) {
    const base::Json args = {{"method", "GET"}, {"path", "/charges/ch_hangs_" + std::to_string(i)},
                             {"body", nullptr}};
    dispatcher.dispatch("main", true, "billing", args.dump(),
                        [&answered](core::Reply) { answered.push_back("page"); });
  }
  bool money_ok = false;
  dispatcher.dispatch("main", true, "money_path_call", "{}", [&](core::Reply reply) {
    answered.push_back("money");
    money_ok = reply.ok;
  });

  ASSERT_TRUE(host.run_one_posted()) << "no reply at all";
  EXPECT_EQ(answered, std::vector<std::string>{"money"});
  EXPECT_TRUE(money_ok);

  // Released: every page call ends (the held ones, then those that waited
  // for their share), and none of them had ended before.
  service_->reset();
  for (int i = 0; i < kHanging; ++i) ASSERT_TRUE(host.run_one_posted()) << i;
  EXPECT_EQ(answered.size(), std::size_t{kHanging} + 1);
  EXPECT_EQ(answered.front(), "money");
}

TEST_F(SessionCommands, OrganisationsAndLogout) {
  sign_in();
  auto organizations = call("organizations", base::Json::object());
  ASSERT_TRUE(organizations) << organizations.error();
  EXPECT_EQ((*organizations)[0]["id"], "org_demo");

  for (int i = 0; i < 2; ++i) {
    auto answer = call("logout", base::Json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "session.json"));
  EXPECT_EQ(call("organizations", base::Json::object()).error(), "Session expired. Sign in again.");
}

}  // namespace
