// What the program makes of token answers, token refusals and token payloads.
#include <gtest/gtest.h>

#include "session/accounts_config.hpp"
#include "session/base64.hpp"
#include "session/session_file.hpp"
#include "session/token_exchange.hpp"

namespace {

using session::Session;

// Each case runs through session_from_token_answer and compares all four session fields. A field
// takes the first place that holds a string: snake case before camel case, and the top level
// before the nested "tokens" object. A field found nowhere ends up as "". In the fifth case, for
// example, session_id is absent at the top, so the nested "session_id":"n" wins over the nested
// "sessionId":"c".
TEST(TokenAnswer, FieldsArePickedFromTheFirstPlaceHoldingAString) {
  struct Case {
    const char* answer;
    Session expected;
  };
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r","id_token":"i","session_id":"s"})",
       {{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "i"}, {"session_id", "s"}}},
      {R"({"accessToken":"a","refreshToken":"r","idToken":"i","sessionId":"s"})",
       {{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", "i"}, {"session_id", "s"}}},
      // Only a "tokens" object with a camel-case access token.
      {R"({"tokens":{"accessToken":"a"}})",
       {{"access_token", "a"}, {"refresh_token", ""}, {"id_token", ""}, {"session_id", ""}}},
      // A number in snake case gives way to the camel-case string.
      {R"({"access_token":5,"accessToken":"camel"})",
       {{"access_token", "camel"}, {"refresh_token", ""}, {"id_token", ""}, {"session_id", ""}}},
      // An empty string counts: it wins over later places.
      {R"({"access_token":"a","refresh_token":"","refreshToken":"later",
           "tokens":{"refresh_token":"nested","session_id":"n","sessionId":"c"}})",
       {{"access_token", "a"}, {"refresh_token", ""}, {"id_token", ""}, {"session_id", "n"}}},
      {R"({"tokens":{"access_token":"snake","accessToken":"camel","id_token":null}})",
       {{"access_token", "snake"}, {"refresh_token", ""}, {"id_token", ""}, {"session_id", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The answer is parsed from text here, so every case string must be valid JSON. When no
    // session comes back, error() is streamed so the failing case shows its reason.
    auto session = session::session_from_token_answer(base::Json::parse(c.answer));
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(*session, c.expected);
  }
}

// A session needs a non-empty string access token in one of those places. Unlike the other fields,
// an empty access token does not count. A missing token, a non-object answer, a "tokens" member
// that is not an object, and a number inside it all give the same fixed text.
TEST(TokenAnswer, WithoutAnAccessTokenThereIsNoSession) {
  for (const char* answer : {R"({"access_token":""})", R"({"refresh_token":"r"})", "[]", "null",
                             R"({"tokens":"a"})", R"({"tokens":{"accessToken":7}})"}) {
    SCOPED_TRACE(answer);
    auto session = session::session_from_token_answer(base::Json::parse(answer));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "Sign-in didn't return a session.");
  }
}

// token_refusal_text always starts with "Authentication failed (<status>).". When the body is a
// JSON object, it appends error_description if that is a string, else error if that is a string;
// the second case shows trailing white space is trimmed. A body that is not JSON, is empty, or
// holds only non-string details adds nothing after the period.
TEST(TokenAnswer, RefusalTextNamesStatusAndDetail) {
  struct Case {
    long status;
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {400, R"({"error":"invalid_grant"})", "Authentication failed (400). invalid_grant"},
      {400, R"({"error":"invalid_grant","error_description":"Code expired \n"})",
       "Authentication failed (400). Code expired"},
      {401, R"({"error_description":5,"error":"invalid_client"})",
       "Authentication failed (401). invalid_client"},
      {500, "<html><body>Oops</body></html>", "Authentication failed (500)."},
      {503, "", "Authentication failed (503)."},
      {400, R"({"error":["x"]})", "Authentication failed (400)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(session::token_refusal_text(c.status, c.body), c.text);
  }
}

// Builds a dotted token whose middle piece is the base64url form of payload; padded appends "=="
// to check that the decoder strips padding. The "two pieces are enough" case below shows that only
// the middle piece is read.
std::string jwt(const std::string& payload, bool padded = false) {
  std::string piece = session::base64url_encode(payload);
  if (padded) piece += "==";
  return "eyJhbGciOiJub25lIn0." + piece + ".c2ln";
}

// user_from_session decodes the payload of the id token when it is non-empty, else of the access
// token. It reads "name", falling back to "given_name", and "email", keeping only string members.
// A payload that is valid JSON but not an object gives an empty record. A token without a dot, a
// middle piece that is not base64url, not JSON or empty, or no usable token gives nullopt; a
// refresh token alone is not used.
TEST(CurrentUser, DecodedFromTheIdTokenElseTheAccessToken) {
  struct Case {
    const char* name;
    Session session;
    std::optional<session::UserRecord> expected;
  };
  const std::string ana = R"({"name":"Ana","email":"ana@example.com"})";
  const Case cases[] = {
      {"id token",
       {{"id_token", jwt(ana)}, {"access_token", "opaque"}},
       session::UserRecord{"Ana", "ana@example.com"}},
      {"empty id token falls back to access token",
       {{"id_token", ""}, {"access_token", jwt(R"({"given_name":"Bia"})")}},
       session::UserRecord{"Bia", ""}},
      {"padding removed",
       {{"access_token", jwt(ana, true)}},
       session::UserRecord{"Ana", "ana@example.com"}},
      {"name wins over given_name",
       {{"id_token", jwt(R"({"name":"N","given_name":"G"})")}},
       session::UserRecord{"N", ""}},
      {"non-string members ignored",
       {{"id_token", jwt(R"({"name":1,"given_name":"G","email":false})")}},
       session::UserRecord{"G", ""}},
      {"array payload", {{"id_token", jwt("[1,2]")}}, session::UserRecord{"", ""}},
      {"two pieces are enough",
       {{"id_token", "h." + session::base64url_encode(ana)}},
       session::UserRecord{"Ana", "ana@example.com"}},
      {"UTF-8 name", {{"id_token", jwt(R"({"name":"João"})")}}, session::UserRecord{"João", ""}},
      {"no dot", {{"id_token", "opaque-token"}}, std::nullopt},
      {"not base64url", {{"id_token", "h.a+b/.s"}}, std::nullopt},
      {"not JSON", {{"id_token", jwt("not json")}}, std::nullopt},
      {"empty payload", {{"id_token", "h..s"}}, std::nullopt},
      {"empty access token", {{"access_token", ""}}, std::nullopt},
      {"no token at all", {{"refresh_token", jwt(ana)}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto user = session::user_from_session(c.session);
    // Presence is compared first so that c.expected is dereferenced below only when both sides
    // hold a value.
    ASSERT_EQ(user.has_value(), c.expected.has_value());
    if (user) {
      EXPECT_EQ(user->name, c.expected->name);
      EXPECT_EQ(user->email, c.expected->email);
    }
  }
}

// base64_encode uses the standard alphabet with '=' padding, unlike base64url_encode used above.
// "f" is one byte, so it gives two characters plus "=="; "foo" fills a whole group and gets no
// padding. The last case checks the bytes that map to '+' and '/'.
TEST(Base64, StandardWithPaddingForClientAuthentication) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"tarvo-billing-pos:s3cr\xC3\xA9t", "dGFydm8tYmlsbGluZy1wb3M6czNjcsOpdA=="},
      {"\xFB\xFF", "+/8="}};
  for (const auto& [raw, encoded] : cases) EXPECT_EQ(session::base64_encode(raw), encoded);
}

TEST(AccountsConfig, EnvironmentOverridesEachDefault) {
  // With every environment value null the built-in defaults apply; the base URL is non-empty and
  // ends without a slash.
  const auto defaults = session::accounts_config_from(nullptr, nullptr, nullptr);
  EXPECT_FALSE(defaults.base_url.empty());
  EXPECT_NE(defaults.base_url.back(), '/');

  // Each non-null value replaces its default. Both trailing slashes of "...:9//" are stripped, so
  // stripping repeats rather than removing one.
  const auto overridden = session::accounts_config_from("http://127.0.0.1:9//", "id", "");
  EXPECT_EQ(overridden.base_url, "http://127.0.0.1:9");
  EXPECT_EQ(overridden.client_id, "id");
  EXPECT_EQ(overridden.client_secret, "");  // set but empty still overrides
}

}  // namespace
