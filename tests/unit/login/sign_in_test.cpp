/*
 * Tests the sign-in flow through make_pending, begin_sign_in, handle_auth_callback and
 * wait_for_sign_in. FakeExchange stands in for the token endpoint, and a lambda that only records
 * the authorize address stands in for the browser. Each test begins a sign-in and reads the state
 * and verifier the pending slot holds. It then feeds callback addresses and waits on the returned
 * future for the outcome. Together the tests cover the authorize parameters, which callbacks are
 * accepted, the exchange body, failures, cancellation by a later sign-in, timeouts and a poisoned
 * slot.
 */
#include "login/sign_in.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>

#include "core/url.hpp"
#include "login/login_texts.hpp"
#include "login/pkce.hpp"

namespace {

using login::Outcome;

// A token endpoint of our own: records each exchange and answers as told.
struct FakeExchange {
  // Guards calls and answer, because operator() runs on the completion thread while the test reads
  // count() or sets answer.
  std::mutex mutex;
  std::vector<core::FormPairs> calls;
  // Set by the first exchange only. Tests whose outcome future is gone (timed out, browser failed)
  // wait on it to know the exchange ran.
  std::promise<void> called;
  // The default answer is a session whose access_token is "at", which the success paths check.
  Outcome answer = session::Session{{"access_token", "at"}, {"refresh_token", ""},
                                    {"id_token", ""}, {"session_id", ""}};

  Outcome operator()(const core::FormPairs& pairs) {
    Outcome out;
    // A promise can be set only once, so this flag keeps a second exchange from calling set_value
    // again. The answer is copied under the lock, and the promise is set after the lock is
    // released.
    bool first;
    {
      std::lock_guard lock(mutex);
      calls.push_back(pairs);
      first = calls.size() == 1;
      out = answer;
    }
    if (first) called.set_value();
    return out;
  }
  // Reads the size under the lock, because an exchange may still be running on the completion
  // thread.
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

class SignIn : public ::testing::Test {
 protected:
  SignIn() {
    // The completion thread may outlive the test: it keeps the fake alive.
    pending = login::make_pending([fake = fake_](const core::FormPairs& p) { return (*fake)(p); });
  }

  // Starts a sign-in; the "browser" only remembers the address.
  std::future<Outcome> begin() {
    // Uses EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
    // functions returning void.
    auto outcome = login::begin_sign_in(*pending, config, [this](const std::string& address) {
      opened.push_back(address);
      return base::Status{};
    });
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    return std::move(*outcome);
  }

  // The state and verifier the slot holds, or empty texts.
  std::pair<std::string, std::string> held() {
    // There are two checks: a failed lock (a poisoned slot, see the last test) and a slot that
    // holds no sign-in both give a pair of empty strings.
    auto slot = pending->slot().lock();
    if (!slot || !**slot) return {};
    return {(**slot)->state, (**slot)->verifier};
  }

  // Waiting zero seconds polls the future without blocking.
  static bool ready(std::future<Outcome>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  // The accounts address carries a path. The authorize address is built under it, giving
  // "/base/authorize".
  login::SignInConfig config{"https://accounts.example/base", "pos-client"};
  // Members are initialised in declaration order, so fake_ must come before fake, which
  // dereferences it.
  std::shared_ptr<FakeExchange> fake_ = std::make_shared<FakeExchange>();
  FakeExchange& fake = *fake_;
  std::shared_ptr<login::Pending> pending;
  std::vector<std::string> opened;
};

// The decoded query pairs are compared in order. The raw finds below also check the encoding: the
// redirect URI is percent-encoded, and the spaces in scope become '+'. The trailing '&' shows that
// another parameter follows.
TEST_F(SignIn, AuthorizeAddressCarriesTheSevenParametersInOrder) {
  auto outcome = begin();
  auto [state, verifier] = held();
  ASSERT_EQ(opened.size(), 1u);
  auto url = core::parse_url(opened[0]);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host, "accounts.example");
  EXPECT_EQ(url->path, "/base/authorize");
  EXPECT_EQ(core::form_decode(*url->query),
            (core::FormPairs{{"client_id", "pos-client"},
                             {"redirect_uri", "tarvo-billing://auth/callback"},
                             {"response_type", "code"},
                             {"scope", "openid profile email offline_access phone"},
                             {"state", state},
                             {"code_challenge", login::code_challenge(verifier).value()},
                             {"code_challenge_method", "S256"}}));
  EXPECT_NE(opened[0].find("redirect_uri=tarvo-billing%3A%2F%2Fauth%2Fcallback&"),
            std::string::npos);
  EXPECT_NE(opened[0].find("scope=openid+profile+email+offline_access+phone&"), std::string::npos);
  // begin_sign_in makes a fresh 32-character state and a 64-character verifier.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(verifier.size(), 64u);
}

// The bad address is caught before the browser is called, and the parser's own text is passed
// through.
TEST_F(SignIn, UnparsableAccountsAddressFailsWithTheParserText) {
  config.accounts_url = "accounts without scheme";
  auto outcome = login::begin_sign_in(*pending, config, [](const std::string&) {
    return base::Status{};
  });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().starts_with("invalid URL: ")) << outcome.error();
}

// Describes one callback address and the outcome it should end the sign-in with.
struct CallbackCase {
  const char* name;
  std::string address;  // "{S}" stands for the held state
  std::optional<std::string> error;  // the outcome's error; nothing: success
};

// The cases show that the path after "auth" is not checked, that a repeated state counts by its
// last value, and that error_description wins over error, decoded with '+' as a space and %21 as
// '!'. A callback with the state but neither code nor error ends as cancelled.
TEST_F(SignIn, CallbackOutcomes) {
  const std::string cancelled = core::tr(login::texts::kCancelled);
  const CallbackCase cases[] = {
      {"code", "tarvo-billing://auth/callback?code=c1&state={S}", std::nullopt},
      {"the path is free", "tarvo-billing://auth/anything?state={S}&code=c1", std::nullopt},
      {"the later state wins", "tarvo-billing://auth/callback?state=x&state={S}&code=c1",
       std::nullopt},
      {"error", "tarvo-billing://auth/callback?state={S}&error=access_denied", "access_denied"},
      {"description before error",
       "tarvo-billing://auth/callback?error=access_denied&error_description=Acesso+negado%21"
       "&state={S}",
       "Acesso negado!"},
      {"state only", "tarvo-billing://auth/callback?state={S}", cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = begin();
    std::string address = c.address;
    // Each round begins a new sign-in, so the held state differs per round and is put in place of
    // "{S}".
    address.replace(address.find("{S}"), 3, held().first);
    login::handle_auth_callback(*pending, address);
    // The slot is emptied when the callback is accepted, before the exchange's outcome is awaited.
    EXPECT_EQ(held().first, "") << "the slot is emptied by the accepted callback";
    auto result = login::wait_for_sign_in(std::move(outcome));
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->at("access_token"), "at");
    }
  }
}

TEST_F(SignIn, CodeIsExchangedWithTheFourPairsInOrder) {
  auto outcome = begin();
  auto [state, verifier] = held();
  // "a%2Bb+c" decodes to "a+b c": %2B is a literal plus and a bare '+' is a space. The exchange
  // must receive the decoded code.
  login::handle_auth_callback(*pending,
                              "tarvo-billing://auth/callback?code=a%2Bb+c&state=" + state);
  ASSERT_TRUE(login::wait_for_sign_in(std::move(outcome)).has_value());
  // Once wait_for_sign_in has returned, the exchange has finished, so its single call is recorded.
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], (core::FormPairs{{"grant_type", "authorization_code"},
                                            {"code", "a+b c"},
                                            {"redirect_uri", "tarvo-billing://auth/callback"},
                                            {"code_verifier", verifier}}));
}

TEST_F(SignIn, ExchangeFailureIsTheOutcome) {
  // A failed answer reaches the outcome with its text unchanged.
  fake.answer = base::fail("Authentication failed (400). invalid_grant");
  auto outcome = begin();
  login::handle_auth_callback(*pending, "tarvo-billing://auth/cb?code=c&state=" + held().first);
  auto result = login::wait_for_sign_in(std::move(outcome));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Authentication failed (400). invalid_grant");
}

// An exchange that throws (a broken answer the parser gives up on, memory)
// still ends the sign-in: its text is the outcome the page shows.
TEST_F(SignIn, AnExchangeThatThrowsEndsWithItsText) {
  // Replaces pending, so the following begin() and callback use the throwing exchange. The outcome
  // is the exception's what() text.
  pending = login::make_pending([](const core::FormPairs&) -> Outcome {
    throw std::runtime_error("token answer unreadable");
  });
  auto outcome = begin();
  login::handle_auth_callback(*pending, "tarvo-billing://auth/cb?code=c&state=" + held().first);
  auto result = login::wait_for_sign_in(std::move(outcome), std::chrono::seconds(30));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "token answer unreadable");
}

// A callback is accepted only with the exact scheme, the exact lowercase "auth" host, and a
// lowercase state parameter exactly equal to the held state. A prefix, an extension, another host
// or scheme, no "//", or an empty address are all ignored.
TEST_F(SignIn, AddressesThatAreNotTheCallbackAreIgnored) {
  auto outcome = begin();
  const std::string state = held().first;
  const std::string ignored[] = {
      "tarvo-billing://auth/callback?code=c",
      "tarvo-billing://auth/callback?code=c&state=" + state.substr(1),
      "tarvo-billing://auth/callback?code=c&state=" + state + "x",
      "tarvo-billing://auth/callback?code=c&STATE=" + state,
      "tarvo-billing://Auth/callback?code=c&state=" + state,
      "tarvo-billing://pay/callback?code=c&state=" + state,
      "tarvo-billingx://auth/callback?code=c&state=" + state,
      "https://auth/callback?code=c&state=" + state,
      "tarvo-billing:auth?code=c&state=" + state,
      "tarvo-billing",
      "",
  };
  for (const auto& address : ignored) {
    SCOPED_TRACE(address);
    login::handle_auth_callback(*pending, address);
    // An ignored address leaves the held state in place and does not complete the outcome.
    EXPECT_EQ(held().first, state);
    EXPECT_FALSE(ready(outcome));
  }
  // No thread was started for any of them, so no exchange can have happened.
  EXPECT_EQ(fake.count(), 0u);
}

// The first callback empties the slot, so the identical second one finds nothing to match and the
// exchange count stays at 1.
TEST_F(SignIn, SameCallbackTwiceCompletesOnce) {
  auto outcome = begin();
  const std::string address = "tarvo-billing://auth/callback?code=c&state=" + held().first;
  login::handle_auth_callback(*pending, address);
  ASSERT_TRUE(login::wait_for_sign_in(std::move(outcome)).has_value());
  login::handle_auth_callback(*pending, address);  // the slot is empty now
  EXPECT_EQ(fake.count(), 1u);
}

// A second begin ends the first with the cancelled text and holds a new state and verifier. A
// callback with the old state then leaves the new slot untouched.
TEST_F(SignIn, LaterSignInCancelsTheEarlierWithFreshValues) {
  auto first = begin();
  auto first_held = held();
  auto second = begin();
  auto second_held = held();
  auto result = login::wait_for_sign_in(std::move(first));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), core::tr(login::texts::kCancelled));
  EXPECT_NE(first_held.first, second_held.first);
  EXPECT_NE(first_held.second, second_held.second);
  // The earlier state no longer completes anything; the later one does.
  login::handle_auth_callback(*pending, "tarvo-billing://auth/c?code=c&state=" + first_held.first);
  EXPECT_EQ(held(), second_held);
  login::handle_auth_callback(*pending, "tarvo-billing://auth/c?code=c&state=" + second_held.first);
  EXPECT_TRUE(login::wait_for_sign_in(std::move(second)).has_value());
}

// A 1 ms wait gives up with the timed-out text but leaves the slot registered. A callback that
// arrives later is still accepted and exchanged, and its tokens have no reader.
TEST_F(SignIn, TimeOutLeavesTheSlotAndALateCallbackIsDropped) {
  auto outcome = begin();
  const auto before = held();
  auto result = login::wait_for_sign_in(std::move(outcome), std::chrono::milliseconds(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), core::tr(login::texts::kTimedOut));
  EXPECT_EQ(held(), before);
  login::handle_auth_callback(*pending, "tarvo-billing://auth/c?code=c&state=" + before.first);
  fake.called.get_future().wait();  // the exchange still runs; nobody takes its tokens
  EXPECT_EQ(held().first, "");
}

// The error is the browser-failed text, then ": ", then the browser's own error. The slot still
// holds a 32-character state, so a callback that arrives anyway is accepted and exchanged.
TEST_F(SignIn, BrowserFailureKeepsTheSignInRegistered) {
  auto outcome = login::begin_sign_in(*pending, config, [](const std::string&) {
    return base::Status(base::fail("No such file or directory"));
  });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(),
            core::tr(login::texts::kBrowserFailed) + ": No such file or directory");
  const std::string state = held().first;
  ASSERT_EQ(state.size(), 32u);
  login::handle_auth_callback(*pending, "tarvo-billing://auth/c?code=c&state=" + state);
  fake.called.get_future().wait();  // accepted, exchanged, outcome dropped
  EXPECT_EQ(held().first, "");
}

TEST_F(SignIn, PoisonedSlotRefusesNewSignInsAndIgnoresCallbacks) {
  auto outcome = begin();
  const std::string state = held().first;
  // The exception leaves the scope while the slot's guard is held, and the code below then finds
  // the lock poisoned.
  try {
    auto slot = pending->slot().lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto again = login::begin_sign_in(*pending, config, [](const std::string&) {
    return base::Status{};
  });
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), core::kPoisonedLock);
  // With the slot poisoned, the callback starts no exchange, and the first sign-in's future never
  // completes.
  login::handle_auth_callback(*pending, "tarvo-billing://auth/c?code=c&state=" + state);
  EXPECT_EQ(fake.count(), 0u);
  EXPECT_FALSE(ready(outcome));
}

}  // namespace
