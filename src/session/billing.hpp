#pragma once
// Requests to the billing and accounts services on behalf of the page.
//
//   billing_request / fetch_organizations          (blocking-pool jobs)
//     token ← SessionStore::current_access_token
//     send ──401──► SessionStore::refresh ──► send once more
//     final answer ──► response rules ──► JSON value | error text
//                      (only a 2xx is a value; a 3xx is a redirect the
//                      client did not follow, an error; 401 after a refresh
//                      signs out)
#include <functional>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/settings.hpp"
#include "net/http_client.hpp"
#include "session/session_store.hpp"

namespace session {

// "Caminho inválido" unless the path begins with "/".
base::Status check_billing_path(const std::string& path);

// The method is upper-cased; the address is the settings' api_base followed
// by the path. A null body means no body.
base::Result<base::Json> billing_request(SessionStore& store, const core::Settings& settings,
                                         const std::string& method, const std::string& path,
                                         const std::optional<base::Json>& body);

// GET <accounts>/organizations?client_id=…&client_secret=… with the bearer only.
base::Result<base::Json> fetch_organizations(SessionStore& store);

// An array as it is; else an object's "organizations" member; else null.
base::Json select_organizations(const base::Json& answer);

// Sends the request built for the current access token; on 401 refreshes
// once and sends it again; then applies the response rules.
base::Result<base::Json> send_authorized(
    SessionStore& store, const std::function<net::HttpRequest(const std::string& token)>& build);

// The response rules for a final outcome (may sign out on 401).
base::Result<base::Json> apply_response_rules(SessionStore& store,
                                              const base::Result<net::HttpResponse>& outcome);

// Body of a success status (2xx): empty → null, JSON → the value, else a string.
base::Json success_body_value(const std::string& body);
// Text for a failure status other than 401: error, else message, else "Erro N".
std::string failure_status_text(long status, const std::string& body);

}  // namespace session
