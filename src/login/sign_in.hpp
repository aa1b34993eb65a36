#pragma once
// The browser sign-in: OAuth 2.0 authorization code with a PKCE proof key.
//
//   login task
//     │ begin_sign_in: new state + verifier into Pending (the one held is
//     │                dropped, which cancels its waiter); open the browser
//     │                on <accounts>/authorize?client_id=…&state=…&code_challenge=…
//     ▼
//   wait_for_sign_in (300 s) ◄──────────── outcome ─────────────┐
//                                                                │
//   browser ──► tarvo-billing://auth/callback?code=…&state=…     │
//     ▼                                                          │
//   handle_auth_callback: state matches → take Pending's entry   │
//     ▼                                                          │
//   completion thread: exchange_token(code, verifier) ───────────┘
//
// Nothing here prints or logs a token, the code, the verifier or the secret.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>

#include "base/result.hpp"
#include "build_config.hpp"
#include "login/auth_callback.hpp"
#include "login/pending.hpp"

namespace login {

// The sign-in callback address of the program's own scheme.
inline const std::string kRedirectUri = std::string(build::url_scheme) + "://auth/callback";
inline constexpr const char* kScope = "openid profile email offline_access phone";
inline constexpr std::chrono::seconds kSignInWait{300};

// Opens an address in the user's default browser.
using Launcher = std::function<base::Status(const std::string&)>;

struct SignInConfig {
  std::string accounts_url;  // base address, no trailing "/"
  std::string client_id;
};

// The authorize address with its seven parameters, in order.
base::Result<std::string> authorize_address(const SignInConfig& config, const std::string& state,
                                            const std::string& challenge);

// Registers a new sign-in (cancelling the one held) and opens the browser.
// The future receives the outcome.
base::Result<std::future<Outcome>> begin_sign_in(Pending& pending, const SignInConfig& config,
                                                 const Launcher& open_browser);

// Waits for the outcome: the timed-out and cancelled texts otherwise.
Outcome wait_for_sign_in(std::future<Outcome> outcome,
                         std::chrono::milliseconds limit = kSignInWait);

// Runs on the completion thread: the exchange, the callback's error, or the
// cancellation.
Outcome complete_sign_in(const Exchange& exchange, const std::string& verifier,
                         const std::map<std::string, std::string>& query);

}  // namespace login
