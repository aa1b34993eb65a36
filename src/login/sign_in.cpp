/*
 * Builds the authorize address, registers a fresh sign-in in Pending, waits on its future with a
 * limit, and turns the callback's query into an outcome. begin_sign_in comes first and hands out
 * the future that wait_for_sign_in consumes; complete_sign_in runs later on the completion thread
 * with the verifier stored by begin_sign_in.
 */
#include "login/sign_in.hpp"

#include "login/login_texts.hpp"
#include "login/pkce.hpp"

namespace login {

base::Result<std::string> authorize_address(const SignInConfig& config, const std::string& state,
                                            const std::string& challenge) {
  auto url = core::parse_url(config.accounts_url + "/authorize");
  if (!url) return base::fail(url.error());
  std::string params = core::form_encode({
      {"client_id", config.client_id},
      {"redirect_uri", kRedirectUri},
      {"response_type", "code"},
      {"scope", kScope},
      {"state", state},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  });
  // A base address that already carries a query keeps it and gets the seven parameters after "&";
  // an absent or empty query is replaced by them outright.
  url->query = url->query && !url->query->empty() ? *url->query + "&" + params : params;
  return url->href();
}

base::Result<std::future<Outcome>> begin_sign_in(Pending& pending, const SignInConfig& config,
                                                 const Launcher& open_browser) {
  auto state = random_alphanumeric(32);
  if (!state) return base::fail(state.error());
  auto verifier = random_alphanumeric(64);
  if (!verifier) return base::fail(verifier.error());
  auto challenge = code_challenge(*verifier);
  if (!challenge) return base::fail(challenge.error());
  auto address = authorize_address(config, *state, *challenge);
  if (!address) return base::fail(address.error());

  // The future is taken before the entry is moved into the slot, because afterwards only the slot
  // holds the promise.
  InFlight sign_in{std::promise<Outcome>(), *state, *verifier};
  auto outcome = sign_in.sender.get_future();
  std::optional<InFlight> replaced;
  {
    auto slot = pending.slot().lock();
    // A poisoned lock returns its error and nothing is registered, so the entry held before stays
    // in place.
    if (!slot) return base::fail(slot.error());
    // std::exchange stores the new entry and hands back the one held, so the old promise can be
    // destroyed after the lock is released.
    replaced = std::exchange(**slot, std::move(sign_in));
  }
  replaced.reset();  // the earlier waiter sees its sender gone: cancelled

  // On a browser failure the future is dropped with the error, while the new entry stays in the
  // slot until a callback or a later sign-in takes it.
  if (auto opened = open_browser(*address); !opened)
    return base::fail(core::tr(texts::kBrowserFailed) + ": " + opened.error());
  return outcome;
}

Outcome wait_for_sign_in(std::future<Outcome> outcome, std::chrono::milliseconds limit) {
  // Only a ready future is read; on time-out it is left unread, so a later delivery to its promise
  // just fills a shared state nobody reads.
  if (outcome.wait_for(limit) != std::future_status::ready)
    return base::fail(core::tr(texts::kTimedOut));
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return base::fail(core::tr(texts::kCancelled));  // replaced by a later sign-in
  }
}

Outcome complete_sign_in(const Exchange& exchange, const std::string& verifier,
                         const std::map<std::string, std::string>& query) {
  // A code takes precedence over any error parameters; error_description is preferred to error,
  // and a query with neither yields the cancelled text.
  if (auto code = query.find("code"); code != query.end()) {
    return exchange({
        {"grant_type", "authorization_code"},
        {"code", code->second},
        {"redirect_uri", kRedirectUri},
        {"code_verifier", verifier},
    });
  }
  if (auto text = query.find("error_description"); text != query.end())
    return base::fail(text->second);
  if (auto text = query.find("error"); text != query.end()) return base::fail(text->second);
  return base::fail(core::tr(texts::kCancelled));
}

}  // namespace login
