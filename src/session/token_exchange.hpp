#pragma once
// The one call to the accounts service's token endpoint, for the first
// sign-in (authorization code) and for refreshes.
//
//   POST <accounts>/auth/token
//     authorization: Basic base64(client_id ":" client_secret)
//     body: the form pairs, in order
//   ◄── {access_token, refresh_token, id_token, session_id}
//       (also camelCase, also inside "tokens")
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/url.hpp"
#include "session/accounts_config.hpp"
#include "session/session_store.hpp"

namespace session {

base::Result<Session> exchange_token(const core::FormPairs& pairs);  // the configured service
base::Result<Session> exchange_token(const AccountsConfig& accounts, const core::FormPairs& pairs);

// The answer rules, apart from the network: the four fields picked from a
// parsed answer (or the missing-session text), and the text for a refusal.
base::Result<Session> session_from_token_answer(const base::Json& answer);
std::string token_refusal_text(long status, const std::string& body);

}  // namespace session
