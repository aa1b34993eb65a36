/*
 * Lists the organizations of the signed-in user with one authorized GET to the accounts service,
 * and reduces the answer to the list it carries.
 */
#include "core/url.hpp"
#include "session/billing.hpp"

namespace session {

base::Json select_organizations(const base::Json& answer) {
  // A bare array is the list itself. An object yields its "organizations" member, whatever that
  // member's type. Anything else gives null.
  if (answer.is_array()) return answer;
  if (answer.is_object()) {
    if (auto it = answer.find("organizations"); it != answer.end()) return *it;
  }
  return nullptr;
}

base::Result<base::Json> fetch_organizations(SessionStore& store) {
  const AccountsConfig& accounts = store.accounts();
  // The accounts service asks for the client credentials in the query here.
  const std::string url = accounts.base_url + "/organizations?" +
                          core::form_encode({{"client_id", accounts.client_id},
                                             {"client_secret", accounts.client_secret}});
  // The builder runs once per attempt, so a retry after a token refresh carries the new token.
  auto answer = send_authorized(store, [&](const std::string& token) {
    return net::HttpRequest{"GET", url, {{"authorization", "Bearer " + token}}, std::nullopt};
  });
  if (!answer) return answer;
  return select_organizations(*answer);
}

}  // namespace session
