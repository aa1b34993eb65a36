// A link's organisation and mode: shown at once, used for its charge, and
// stored only once billing answered that charge with them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/command_table.hpp"
#include "core/settings.hpp"
#include "session/dev_service_suite.hpp"
#include "session/session_store.hpp"

namespace {

// Each test runs against the dev billing service, reached through the URL set in the environment,
// with a signed-in session and only the session, settings and link commands registered.
class LinkSettingsCommands : public test::DevServiceSuite {
 protected:
  void SetUp() override {
    ::setenv("TARVO_POS_API_URL", service_->base_url().c_str(), 1);
    context_.state = std::make_shared<commands::AppState>();
    context_.state->data_dir = dir_.path();
    context_.state->session = session::SessionStore::load(dir_.path(), service_->accounts());
    context_.charge_link = std::make_shared<core::PendingChargeLink>();
    commands::add_session_commands(table_, context_);
    commands::add_settings_commands(table_, context_);
    commands::add_link_commands(table_, context_);
    fresh();
  }

  // Signed in, "org_stored" and "prod" stored, no link held.
  void fresh() {
    // Resetting the service, ending any held link values and rewriting the stored settings gives
    // each case the same start, since an earlier case may have stored a link's values.
    service_->reset();
    context_.link_settings->end();
    ASSERT_TRUE(service_->sign_in(*context_.state->session));
    core::Settings stored;
    stored.org_id = "org_stored";
    stored.mode = "prod";
    ASSERT_TRUE(core::save_settings(dir_.path(), stored));
  }
  void TearDown() override { ::unsetenv("TARVO_POS_API_URL"); }

  base::Result<base::Json> call(const std::string& name, const base::Json& args = base::Json::object()) {
    return table_.find(name)->handler(args);
  }
  // The inner block lets go of the slot before take_charge_link runs, so the command reads the
  // slot as a link handler would have left it.
  base::Result<base::Json> take(const std::string& address) {
    {
      auto slot = context_.charge_link->lock();
      EXPECT_TRUE(slot);
      **slot = core::parse_charge_link(address);
    }
    return call("take_charge_link");
  }
  base::Result<base::Json> fetch(const std::string& id) {
    return call("billing", {{"method", "GET"}, {"path", "/charges/" + id}, {"body", nullptr}});
  }
  core::Settings stored() const { return core::load_settings(dir_.path()); }

  test::TempDir dir_;
  commands::CommandContext context_;
  core::CommandTable table_;
};

TEST_F(LinkSettingsCommands, StoredOnlyOnceTheChargeWasFetchedWithThem) {
  struct Case {
    const char* name;
    const char* link;
    const char* fetched;  // the id the page asks for
    bool answered;
    const char* stored_org;
    const char* stored_mode;
  };
  // Only the answered case stores anything: an unknown id and a charge the service refuses under
  // org_evil keep org_stored and prod, and a link with a mode but no organisation fetches under
  // org_stored, gets no answer and so keeps prod too.
  const Case cases[] = {
      {"no such charge", "tarvo-billing://charge/any?org=org_evil&mode=dev", "any", false,
       "org_stored", "prod"},
      {"another organisation's charge", "tarvo-billing://charge/ch_demo_1?org=org_evil&mode=dev",
       "ch_demo_1", false, "org_stored", "prod"},
      {"the charge answered", "tarvo-billing://charge/ch_demo_1?org=org_demo&mode=dev",
       "ch_demo_1", true, "org_demo", "dev"},
      {"only the mode", "tarvo-billing://charge/ch_demo_1?mode=dev", "ch_demo_1", false,
       "org_stored", "prod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const auto link = core::parse_charge_link(c.link);
    ASSERT_TRUE(take(c.link));
    // What the page shows is what applies to the charge on screen.
    const auto info = call("app_info");
    ASSERT_TRUE(info);
    // value_or follows the fallback: where the link has no value, the stored one is shown.
    EXPECT_EQ((*info)["settings"]["org_id"], link->org_id.value_or("org_stored"));
    EXPECT_EQ((*info)["settings"]["mode"], link->mode.value_or("prod"));
    // Nothing stored before the charge is fetched, and the fetch carries the link's values.
    EXPECT_EQ(stored().org_id, "org_stored");
    const auto answer = fetch(c.fetched);
    EXPECT_EQ(bool(answer), c.answered);
    // The header is checked whether or not the fetch was answered, so the link's organisation is
    // sent before anything is stored.
    EXPECT_EQ(service_->last_request()["headers"]["x-org-id"], link->org_id.value_or("org_stored"));
    EXPECT_EQ(stored().org_id, c.stored_org);
    EXPECT_EQ(stored().mode, c.stored_mode);
  }
}

TEST_F(LinkSettingsCommands, OtherRequestsAndTheOperatorsChoiceKeepTheirOwn) {
  // A fetch of ch_demo_2, not the link's charge, goes under the stored organisation; after
  // update_settings the operator's choice is shown, sent and stored, even for the link's own
  // charge.
  ASSERT_TRUE(take("tarvo-billing://charge/ch_demo_1?org=org_demo&mode=dev"));
  // Another charge's fetch goes with the stored organisation, and stores nothing.
  (void)fetch("ch_demo_2");
  EXPECT_EQ(service_->last_request()["headers"]["x-org-id"], "org_stored");
  // The operator's own choice ends the hold.
  ASSERT_TRUE(call("update_settings", {{"patch", {{"org_id", "org_chosen"}}}}));
  EXPECT_EQ((*call("app_info"))["settings"]["org_id"], "org_chosen");
  (void)fetch("ch_demo_1");
  EXPECT_EQ(service_->last_request()["headers"]["x-org-id"], "org_chosen");
  EXPECT_EQ(stored().org_id, "org_chosen");
}

TEST_F(LinkSettingsCommands, AnOrganisationUnfitForAHeaderRefusesTheLink) {
  // The organisation holds percent-escaped bytes the command will not put in a header, so the take
  // fails with that text and the shown setting stays the stored one.
  const auto taken = take("tarvo-billing://charge/ch_demo_1?org=org%C2%85x%E2%80%A8y&mode=dev");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Invalid organisation.");
  EXPECT_EQ((*call("app_info"))["settings"]["org_id"], "org_stored");
}

}  // namespace
