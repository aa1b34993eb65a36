#include "base/bounded_json.hpp"
#include "base/utf8.hpp"
#include "session/billing.hpp"
#include "session/session_texts.hpp"

namespace session {
namespace {

const base::Json* string_member(const base::Json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

base::Json success_body_value(const std::string& body) {
  if (body.empty()) return nullptr;
  auto value = base::parse_bounded(body);
  if (value) return std::move(*value);
  // Not JSON (or nested past the bound, which apply_response_rules refuses
  // first): the bytes as text, made valid UTF-8 so the value serializes.
  return base::utf8_sanitize(body);
}

std::string failure_status_text(long status, const std::string& body) {
  const base::Json doc = base::parse_bounded(body).value_or(nullptr);
  // The service's own words, cut to a length a screen and a journal note hold.
  if (auto* error = string_member(doc, "error")) return base::clip_utf8(error->get<std::string>());
  if (auto* message = string_member(doc, "message")) {
    return base::clip_utf8(message->get<std::string>());
  }
  return texts::kErrorStatusPrefix + std::to_string(status);
}

base::Result<base::Json> apply_response_rules(SessionStore& store,
                                              const base::Result<net::HttpResponse>& outcome) {
  if (!outcome) return base::fail(core::tr(texts::kNoConnection) + ": " + outcome.error());
  // Only a 2xx is a success. A 3xx here is a redirect the client did not
  // follow (http_client.hpp): the request was not carried out, and a
  // recording that took it for success would mark a sale recorded that
  // billing never got.
  if (outcome->status >= 300 && outcome->status < 400) {
    return base::fail(core::tr(texts::kRedirectNotFollowed) + " (" +
                      std::to_string(outcome->status) + ")");
  }
  if (outcome->status >= 200 && outcome->status < 300) {
    if (base::json_nesting_depth(outcome->body, base::kMaxJsonDepth) > base::kMaxJsonDepth) {
      return base::fail(core::tr(texts::kAnswerTooDeep));
    }
    return success_body_value(outcome->body);
  }
  if (outcome->status == 401) {
    if (auto cleared = store.set(std::nullopt); !cleared) return base::fail(cleared.error());
    return base::fail(core::tr(texts::kSessionExpired));
  }
  return base::fail(failure_status_text(outcome->status, outcome->body));
}

base::Result<base::Json> send_authorized(
    SessionStore& store, const std::function<net::HttpRequest(const std::string& token)>& build) {
  auto token = store.current_access_token();
  if (!token) return base::fail(token.error());
  auto outcome = net::http_send(build(*token));
  if (outcome && outcome->status == 401) {
    auto renewed = store.refresh();
    if (!renewed) return base::fail(renewed.error());
    outcome = net::http_send(build(*renewed));
  }
  return apply_response_rules(store, outcome);
}

}  // namespace session
