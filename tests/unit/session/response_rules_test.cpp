// How answers of the billing and accounts services become values or texts.
#include <gtest/gtest.h>

#include "dev_service.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"

namespace {

TEST(ResponseRules, SuccessBodies) {
  struct Case {
    std::string body;
    base::Json expected;
  };
  // An empty body gives null. JSON, even with spaces around it, is parsed. Any other text comes
  // back as a plain string.
  const Case cases[] = {
      {"", nullptr},
      {"OK", "OK"},
      {R"({"id":"ch_1","amount":1990})", base::Json{{"id", "ch_1"}, {"amount", 1990}}},
      {"[1,2]", base::Json::array({1, 2})},
      {" 42 ", 42},
      {"\"quoted\"", "quoted"},
      {"<html>fine</html>", "<html>fine</html>"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},  // Latin-1 byte: replaced, never invalid UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(session::success_body_value(c.body), c.expected);
  }
}

TEST(ResponseRules, FailureStatusTexts) {
  struct Case {
    long status;
    const char* body;
    const char* text;
  };
  // A string "error" comes before "message". A non-string "error" falls back to "message". A body
  // with neither, or one that is not an object, gives "Erro" followed by the status.
  const Case cases[] = {
      {422, R"({"error":"Cobrança inválida","message":"Dados"})", "Cobrança inválida"},
      {409, R"({"message":"Not pending"})", "Not pending"},
      {400, R"({"error":7,"message":"fallback"})", "fallback"},
      {500, "{}", "Erro 500"},
      {502, "<html><body>Bad gateway</body></html>", "Erro 502"},
      {404, "", "Erro 404"},
      {403, R"(["error"])", "Erro 403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(session::failure_status_text(c.status, c.body), c.text);
  }
}

// Only a 2xx is a success: a 3xx that reaches the rules is a redirect the
// client did not follow, and the request was never carried out.
TEST(ResponseRules, OnlyA2xxIsASuccess) {
  const test::TempDir dir;
  // Loaded with a folder only, without accounts settings; no refresh is needed here.
  const auto store = session::SessionStore::load(dir.path());
  struct Case {
    long status;
    const char* error;  // nullptr: a success
  };
  // The same JSON body is used for every status. From 200 to 299 it is parsed and returned. From
  // 300 to 399 a redirect text carries the status. Any other status gets the failure texts, here
  // "Erro" plus the status, because the body has no error or message.
  const Case cases[] = {
      {200, nullptr},
      {201, nullptr},
      {204, nullptr},
      {299, nullptr},
      {300, "The service redirected the request, not followed (300)"},
      {301, "The service redirected the request, not followed (301)"},
      {302, "The service redirected the request, not followed (302)"},
      {303, "The service redirected the request, not followed (303)"},
      {304, "The service redirected the request, not followed (304)"},
      {307, "The service redirected the request, not followed (307)"},
      {308, "The service redirected the request, not followed (308)"},
      {199, "Erro 199"},
      {409, "Erro 409"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto answer =
        session::apply_response_rules(*store, net::HttpResponse{c.status, R"({"id":"ch_1"})"});
    if (!c.error) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["id"], "ch_1");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

TEST(ResponseRules, OrganisationSelection) {
  const base::Json list = base::Json::parse(R"([{"id":"org_1"}])");
  struct Case {
    base::Json answer;
    base::Json expected;
  };
  // Only the exact key "organizations" is looked up, and its value is returned unchanged, even as
  // a string or null. Other keys, null and plain text give null.
  const Case cases[] = {
      {list, list},
      {base::Json{{"organizations", list}}, list},
      {base::Json{{"organizations", "as is"}}, "as is"},
      {base::Json{{"organizations", nullptr}}, nullptr},
      {base::Json{{"orgs", list}}, nullptr},
      {nullptr, nullptr},
      {"text", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    EXPECT_EQ(session::select_organizations(c.answer), c.expected);
  }
}

TEST(ResponseRules, PathMustStartWithSlash) {
  // The path must start with '/'. A leading space, a relative path and a full URL are all refused
  // with the same text.
  for (const char* bad : {"", "charges/1", " /charges/1", "https://elsewhere/x"}) {
    auto checked = session::check_billing_path(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), "Caminho inválido");
  }
  EXPECT_TRUE(session::check_billing_path("/charges/1"));
}

}  // namespace
