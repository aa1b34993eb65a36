// logout, billing and organizations as the page calls them: arguments in,
// settings from the data folder, the stand-in service on loopback.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/command_table.hpp"
#include "core/settings.hpp"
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
    const base::Json tokens = service_->control("POST", "/__control/tokens");
    session::Session session;
    for (const auto& [key, value] : tokens.items()) session[key] = value.get<std::string>();
    ASSERT_TRUE(context_.state->session->set(session));
  }

  test::TempDir dir_;
  commands::CommandContext context_;
  core::CommandTable table_;
};

TEST_F(SessionCommands, RunWhereTheyBelong) {
  EXPECT_EQ(table_.find("logout")->runs, core::RunsOn::Inline);
  EXPECT_EQ(table_.find("billing")->runs, core::RunsOn::Task);
  EXPECT_EQ(table_.find("organizations")->runs, core::RunsOn::Task);
}

TEST_F(SessionCommands, BillingUsesSavedOrganisationAndMode) {
  sign_in();
  core::Settings saved;
  saved.org_id = "org_demo";
  saved.mode = "dev";
  ASSERT_TRUE(core::save_settings(dir_.path(), saved));

  auto charge =
      call("billing", {{"method", "get"}, {"path", "/charges/ch_demo_1"}, {"body", nullptr}});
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

// Recording a payment or a refund goes only from the sale journal: the page
// cannot make a charge paid without a sale, however it spells the path.
TEST_F(SessionCommands, BillingNeverRecordsMoneyForThePage) {
  sign_in();
  core::Settings saved;
  saved.org_id = "org_demo";
  saved.mode = "dev";
  ASSERT_TRUE(core::save_settings(dir_.path(), saved));
  const base::Json body = {{"provider", "pagseguro"}, {"transactionCode", "MADE-UP"}};
  for (const char* path :
       {"/charges/ch_demo_1/complete", "/charges/ch_demo_1/refund-external",
        "/charges/ch_demo_1/complete/", "/charges/ch_demo_1/complete?x=1",
        "/charges/ch_demo_1/complete#top", "/charges/ch_demo_1//complete",
        "/charges/ch_demo_1/./complete", "/charges/ch_demo_1/other/../complete",
        "/Charges/ch_demo_1/COMPLETE", "/charges/ch_demo_1/%63omplete",
        "/charges/ch_demo_1/%2563omplete", "/charges/ch_demo_1%2Fcomplete",
        "/charges\\ch_demo_1\\refund-external", "//charges/ch_demo_1/refund-external"}) {
    SCOPED_TRACE(path);
    auto answer = call("billing", {{"method", "POST"}, {"path", path}, {"body", body}});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("sale journal"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(service_->request_count(), 0);
  EXPECT_TRUE(service_->control("GET", "/__control/records")["records"].empty());

  // Reading a charge, even one whose id reads like a refused word, still goes.
  for (const char* path : {"/charges/ch_demo_1", "/charges/complete"}) {
    SCOPED_TRACE(path);
    (void)call("billing", {{"method", "GET"}, {"path", path}});
  }
  EXPECT_EQ(service_->request_count(), 2);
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
