/*
 * Checks billing paths and sends a billing request for the chosen organisation. The request is
 * built inside the callback given to send_authorized, so that it can be rebuilt for each access
 * token with the same method, address, body and headers.
 */
#include "session/billing.hpp"

#include <algorithm>
#include <cctype>

#include "session/session_texts.hpp"

namespace session {

base::Status check_billing_path(const std::string& path) {
  if (path.empty() || path.front() != '/') return base::fail(texts::kInvalidPath);
  return {};
}

base::Result<base::Json> billing_request(SessionStore& store, const core::Settings& settings,
                                         const std::string& method, const std::string& path,
                                         const std::optional<base::Json>& body) {
  // With no organisation chosen, it refuses before any network call.
  if (settings.org_id.empty()) return base::fail(core::tr(texts::kChooseOrganization));

  std::string verb = method;
  std::transform(verb.begin(), verb.end(), verb.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  const std::string url = settings.api_base + path;
  std::optional<std::string> payload;
  if (body && !body->is_null()) {
    // Writes compact JSON that keeps non-ASCII text as is; invalid UTF-8 in strings is replaced
    // instead of throwing.
    payload = body->dump(-1, ' ', false, base::Json::error_handler_t::replace);
  }

  return send_authorized(store, [&](const std::string& token) {
    net::HttpRequest request{verb, url, {}, payload};
    request.headers = {{"authorization", "Bearer " + token},
                       {"x-org-id", settings.org_id},
                       {"x-billing-mode", settings.mode}};
    if (payload) request.headers.emplace_back("content-type", "application/json");
    return request;
  });
}

}  // namespace session
