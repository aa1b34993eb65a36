// The whole sign-in against the stand-in accounts service over loopback: the
// "browser" follows the authorize address to its redirect, and the callback
// goes back through handle_auth_callback as the system would deliver it.
#include <gtest/gtest.h>

#ifdef TARVO_DEVSERVICE_PATH
#include "core/url.hpp"
#include "login/sign_in.hpp"
#include "session/dev_service.hpp"
#include "session/session_texts.hpp"
#include "session/token_exchange.hpp"

namespace {

// What the stand-in accounts service answers for a code it does not hold:
// one it never issued, or one already exchanged (tools/devservice).
constexpr const char* kCodeNotHeld = "Authorization code is invalid or used";

class SignInService : public ::testing::Test {
 protected:
  SignInService() {
    pending = login::make_pending([this, accounts = service.accounts()](const core::FormPairs& pairs) {
      exchanged = pairs;
      return session::exchange_token(accounts, pairs);
    });
  }

  // Starts a sign-in whose browser answers with the redirect address; the
  // sign-in's outcome goes to `started`.
  void begin(std::future<login::Outcome>& started) {
    auto outcome = login::begin_sign_in(
        *pending, {service.base_url(), test::kClientId}, [this](const std::string& address) {
          auto url = core::parse_url(address);
          if (!url || !url->query) return base::Status(base::fail("bad authorize address"));
          auto res = service.client().Get(url->path + "?" + *url->query);
          if (!res || res->status != 302) return base::Status(base::fail("authorize refused"));
          callback = res->get_header_value("Location");
          return base::Status{};
        });
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    started = std::move(*outcome);
  }

  test::DevService service;
  std::shared_ptr<login::Pending> pending;
  std::string callback;
  core::FormPairs exchanged;  // what the last exchange sent
};

TEST_F(SignInService, CodeIsExchangedAndTheUserStored) {
  std::future<login::Outcome> outcome;
  ASSERT_NO_FATAL_FAILURE(begin(outcome));
  ASSERT_TRUE(callback.starts_with("tarvo-billing://auth/callback?")) << callback;
  login::handle_auth_callback(*pending, callback);
  auto session = login::wait_for_sign_in(std::move(outcome));
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_FALSE(session->at("access_token").empty());

  test::TempDir dir;
  auto store = session::SessionStore::load(dir.path());
  ASSERT_TRUE(store->set(*session).has_value());
  auto user = store->current_user();
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->to_json().dump(), R"({"name":"Operadora Demo","email":"demo@tarvo.test"})");

  // The code is single use: the very exchange that was just answered, sent
  // again, is refused as a code already used (the service's one text for a
  // code it does not hold), not for anything else a request may get wrong.
  ASSERT_FALSE(exchanged.empty());
  auto replay = session::exchange_token(service.accounts(), exchanged);
  ASSERT_FALSE(replay.has_value());
  EXPECT_EQ(replay.error(), core::tr(session::texts::kAuthFailed) + " (400). " + kCodeNotHeld);
}

TEST_F(SignInService, RefusedCodeEndsWithTheServiceText) {
  std::future<login::Outcome> outcome;
  ASSERT_NO_FATAL_FAILURE(begin(outcome));
  auto url = core::parse_url(callback);
  ASSERT_TRUE(url.has_value());
  std::string state;
  for (const auto& [name, value] : core::form_decode(url->query.value_or("")))
    if (name == "state") state = value;
  login::handle_auth_callback(*pending, "tarvo-billing://auth/callback?code=forged&state=" + state);
  auto session = login::wait_for_sign_in(std::move(outcome));
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), core::tr(session::texts::kAuthFailed) + " (400). " + kCodeNotHeld);
  EXPECT_EQ(session.error().find("forged"), std::string::npos);
}

}  // namespace
#else
namespace {
constexpr const char* kNoService = "built without the stand-in accounts service (tools/devservice)";
TEST(SignInService, CodeIsExchangedAndTheUserStored) { GTEST_SKIP() << kNoService; }
TEST(SignInService, RefusedCodeEndsWithTheServiceText) { GTEST_SKIP() << kNoService; }
}  // namespace
#endif
