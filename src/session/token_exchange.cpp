/*
 * Performs the token request to the accounts service and turns its answer into a session map.
 * exchange_token sends the form pairs with Basic client credentials. It maps a transport failure,
 * or a status of 400 and above, to an error text. Otherwise it parses the body within the depth
 * bound and hands it to session_from_token_answer, which gathers four fields through pick.
 */
#include "session/token_exchange.hpp"

#include <array>

#include "base/bounded_json.hpp"
#include "base/utf8.hpp"
#include "net/http_client.hpp"
#include "session/base64.hpp"
#include "session/session_texts.hpp"

namespace session {
namespace {

struct FieldNames {
  const char* key;
  const char* camel;
};
// Each field is sought under its snake_case name first, then under its camelCase name.
constexpr std::array<FieldNames, 4> kFields{{{"access_token", "accessToken"},
                                             {"refresh_token", "refreshToken"},
                                             {"id_token", "idToken"},
                                             {"session_id", "sessionId"}}};

const base::Json* string_at(const base::Json& doc, const char* name) {
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? &*it : nullptr;
}

// The search order is top-level snake_case, top-level camelCase, then the same two inside
// "tokens". The first string found wins, so {"access_token":"a","tokens":{"access_token":"b"}}
// gives "a". Non-string values are skipped, and finding none gives an empty string.
std::string pick(const base::Json& answer, const FieldNames& field) {
  const base::Json* tokens = nullptr;
  if (answer.is_object()) {
    if (auto it = answer.find("tokens"); it != answer.end()) tokens = &*it;
  }
  if (auto* v = string_at(answer, field.key)) return v->get<std::string>();
  if (auto* v = string_at(answer, field.camel)) return v->get<std::string>();
  if (tokens) {
    if (auto* v = string_at(*tokens, field.key)) return v->get<std::string>();
    if (auto* v = string_at(*tokens, field.camel)) return v->get<std::string>();
  }
  return {};
}

std::string trim(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  // Strips white space at both ends; an all-space text gives an empty string.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

base::Result<Session> session_from_token_answer(const base::Json& answer) {
  Session session;
  // All four keys are always set, missing ones as empty strings, so callers test for emptiness
  // rather than presence.
  for (const auto& field : kFields) session[field.key] = pick(answer, field);
  if (session["access_token"].empty()) return base::fail(core::tr(texts::kNoSessionReturned));
  return session;
}

std::string token_refusal_text(long status, const std::string& body) {
  const base::Json doc = base::parse_bounded(body).value_or(nullptr);
  std::string detail;
  // error_description is preferred over error, and either is clipped by clip_utf8.
  if (auto* v = string_at(doc, "error_description")) {
    detail = base::clip_utf8(v->get<std::string>());
  } else if (auto* e = string_at(doc, "error")) {
    detail = base::clip_utf8(e->get<std::string>());
  }
  // The trim drops the trailing space left when no detail is found. For example, status 400 with
  // no detail ends in " (400)." with nothing after it.
  return trim(core::tr(texts::kAuthFailed) + " (" + std::to_string(status) + "). " + detail);
}

base::Result<Session> exchange_token(const core::FormPairs& pairs) {
  return exchange_token(accounts_config(), pairs);
}

base::Result<Session> exchange_token(const AccountsConfig& accounts, const core::FormPairs& pairs) {
  net::HttpRequest request;
  request.method = "POST";
  request.url = accounts.base_url + "/auth/token";
  request.headers = {{"authorization",
                      "Basic " + base64_encode(accounts.client_id + ":" + accounts.client_secret)},
                     {"content-type", "application/x-www-form-urlencoded"}};
  request.body = core::form_encode(pairs);

  auto response = net::http_send(request);
  if (!response) return base::fail(core::tr(texts::kAuthFailed) + ": " + response.error());
  if (response->status >= 400)
    return base::fail(token_refusal_text(response->status, response->body));

  // The reader's own message is not shown: it quotes the bytes it stopped
  // at, and those may be part of a token.
  auto answer = base::parse_bounded(response->body);
  if (!answer) {
    // A depth refusal has its own text. Every other parse refusal reads as no session returned.
    return base::fail(core::tr(answer.error() == base::JsonRefusal::TooDeep
                                   ? texts::kAnswerTooDeep
                                   : texts::kNoSessionReturned));
  }
  return session_from_token_answer(*answer);
}

}  // namespace session
