/*
 * Converts between the session file's text and the in-memory map of strings. It also reads the
 * signed-in user's name and email from a stored token's payload, without checking the token's
 * signature.
 */
#include "session/session_file.hpp"

#include "base/bounded_json.hpp"
#include "base/json.hpp"
#include "session/base64.hpp"

namespace session {

std::optional<Session> parse_session_file(std::string_view text) {
  const base::Json doc = base::parse_bounded(text).value_or(nullptr);
  if (!doc.is_object()) return std::nullopt;
  Session session;
  for (const auto& [key, value] : doc.items()) {
    // One non-string member rejects the whole file, while an empty object yields an empty session.
    if (!value.is_string()) return std::nullopt;
    session[key] = value.get<std::string>();
  }
  return session;
}

std::string serialize_session(const Session& session) {
  base::Json doc = base::Json::object();
  for (const auto& [key, value] : session) doc[key] = value;
  // The replace handler substitutes a replacement character for invalid UTF-8 instead of throwing.
  return doc.dump(-1, ' ', false, base::Json::error_handler_t::replace);
}

namespace {

std::string string_member(const base::Json& doc, const char* name) {
  if (!doc.is_object()) return {};
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_string_member(const base::Json& doc, const char* name) {
  if (!doc.is_object()) return false;
  const auto it = doc.find(name);
  return it != doc.end() && it->is_string();
}

}  // namespace

std::optional<UserRecord> user_from_session(const Session& session) {
  const std::string* token = nullptr;
  // The id token wins when it is present and non-empty. Otherwise the access token is used, even
  // when empty, and an empty one then fails at the dot search.
  if (auto id = session.find("id_token"); id != session.end() && !id->second.empty()) {
    token = &id->second;
  } else if (auto access = session.find("access_token"); access != session.end()) {
    token = &access->second;
  }
  if (!token) return std::nullopt;

  const auto first_dot = token->find('.');
  if (first_dot == std::string::npos) return std::nullopt;
  const auto second_dot = token->find('.', first_dot + 1);
  std::string_view payload(*token);
  // The payload is the text between the first two dots, or everything after the first dot when
  // there is only one: "a.b.c" gives "b".
  payload =
      payload.substr(first_dot + 1, second_dot == std::string::npos ? std::string_view::npos
                                                                    : second_dot - first_dot - 1);
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);

  const auto bytes = base64url_decode(payload);
  if (!bytes) return std::nullopt;
  const base::Json doc = base::parse_bounded(*bytes).value_or(nullptr);
  if (doc.is_null()) return std::nullopt;

  UserRecord user;
  // A string "name", even an empty one, wins over "given_name". A payload that is JSON but not an
  // object gives a user with both fields empty.
  user.name = has_string_member(doc, "name") ? string_member(doc, "name")
                                             : string_member(doc, "given_name");
  user.email = string_member(doc, "email");
  return user;
}

}  // namespace session
