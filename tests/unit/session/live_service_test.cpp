// Sign-in exchange, refresh, billing and organisation requests over real
// HTTP against the stand-in service on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include "core/url.hpp"
#include "dev_service_suite.hpp"
#include "session/base64.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"
#include "session/token_exchange.hpp"

namespace {

namespace fs = std::filesystem;
using session::Session;
using session::SessionStore;

// The same redirect must be sent to /authorize and to the token exchange; the "other redirect"
// case changes only the second one.
constexpr const char* kRedirect = "tarvo-billing://auth/callback";
// The English text returned whenever no usable token remains, whether or not the session was
// cleared.
constexpr const char* kExpired = "Session expired. Sign in again.";

// A loopback port with nobody listening on it.
int closed_port() {
  // Binding to port 0 makes the kernel pick a free port. getsockname reads that port back, and the
  // socket is closed without listen(), so a later connection to the port is expected to be
  // refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string challenge_of(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // PKCE S256: the challenge is the base64url form of the verifier's SHA-256 digest, and the
  // service recomputes it from the verifier sent in the token exchange.
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  return session::base64url_encode(std::string(reinterpret_cast<char*>(digest), length));
}

class LiveService : public test::DevServiceSuite {
 protected:
  void SetUp() override {
    // Each test starts from a reset service and a store loaded from this fixture's own temporary
    // folder, so tokens and faults from earlier tests do not leak in.
    service_->reset();
    store_ = SessionStore::load(dir_.path(), service_->accounts());
  }

  const test::DevService& service() const { return *service_; }

  // A signed-in session issued by the service without the browser.
  Session sign_in() {
    EXPECT_TRUE(service().sign_in(*store_));
    // If sign-in fails, the expectation above records it and an empty Session comes back, so the
    // test goes on and fails on its own checks.
    return store_->snapshot().value_or(Session{});
  }

  // An empty org_id gives settings with no organisation chosen, which NoOrganisationSendsNothing
  // relies on.
  core::Settings settings(std::string org_id = "org_demo") const {
    core::Settings s;
    s.api_base = service().base_url();
    s.org_id = std::move(org_id);
    s.mode = "dev";
    return s;
  }

  base::Result<base::Json> get_charge(const std::string& id) {
    return session::billing_request(*store_, settings(), "GET", "/charges/" + id, std::nullopt);
  }

  // Drives /authorize as the browser would and returns the code it hands back.
  std::string authorize(const std::string& verifier) const {
    const std::string query = core::form_encode({{"client_id", test::kClientId},
                                                 {"redirect_uri", kRedirect},
                                                 {"response_type", "code"},
                                                 {"scope", "openid profile email"},
                                                 {"state", "state-123"},
                                                 {"code_challenge", challenge_of(verifier)},
                                                 {"code_challenge_method", "S256"}});
    auto res = service().client().Get(("/authorize?" + query).c_str());
    // The service is expected to answer with a 302 whose Location is the redirect URI plus a
    // query. The code is read from everything after the first '?', and the state must come back
    // unchanged.
    EXPECT_TRUE(res && res->status == 302);
    if (!res) return {};
    const std::string location = res->get_header_value("Location");
    EXPECT_EQ(location.rfind(std::string(kRedirect) + "?", 0), 0u) << location;
    std::string code;
    for (const auto& [name, value] : core::form_decode(location.substr(location.find('?') + 1))) {
      if (name == "code") code = value;
      if (name == "state") EXPECT_EQ(value, "state-123");
    }
    return code;
  }

  static core::FormPairs code_pairs(const std::string& code, const std::string& verifier) {
    // The order matters: index 2 is redirect_uri, which CodeExchangeRefusals overwrites through
    // pairs[2].
    return {{"grant_type", "authorization_code"},
            {"code", code},
            {"redirect_uri", kRedirect},
            {"code_verifier", verifier}};
  }

  test::TempDir dir_;
  std::shared_ptr<SessionStore> store_;
};

// 64 characters, inside the 43 to 128 characters that PKCE allows for a verifier.
const std::string kVerifier(64, 'v');

TEST_F(LiveService, CodeExchangeSignsInOnce) {
  const std::string code = authorize(kVerifier);
  auto session = session::exchange_token(service().accounts(), code_pairs(code, kVerifier));
  ASSERT_TRUE(session) << session.error();
  // A successful exchange yields exactly four entries, and each one must be non-empty.
  EXPECT_EQ(session->size(), 4u);
  for (const char* key : {"access_token", "refresh_token", "id_token", "session_id"}) {
    EXPECT_FALSE(session->at(key).empty()) << key;
  }
  ASSERT_TRUE(store_->set(*session));
  const auto user = store_->current_user();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, "Operadora Demo");
  EXPECT_EQ(user->email, "demo@tarvo.test");
  // The client identifier travels only in the Basic header.
  EXPECT_EQ(service().last_request()["headers"]["content-type"],
            "application/x-www-form-urlencoded");

  // Replaying the same code must fail, because the first exchange used it up. The service's
  // description follows the status in the returned text.
  auto replay = session::exchange_token(service().accounts(), code_pairs(code, kVerifier));
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error(), "Authentication failed (400). Authorization code is invalid or used");
}

TEST_F(LiveService, CodeExchangeRefusals) {
  struct Case {
    const char* name;
    session::AccountsConfig accounts;
    std::string verifier;
    std::string redirect;
    const char* text;
  };
  const auto good = service().accounts();
  const Case cases[] = {
      {"wrong verifier", good, std::string(64, 'w'), kRedirect,
       "Authentication failed (400). PKCE verification failed"},
      {"other redirect", good, kVerifier, "tarvo-billing://other",
       "Authentication failed (400). redirect_uri does not match"},
      {"wrong secret",
       {good.base_url, good.client_id, "not-the-secret"},
       kVerifier,
       kRedirect,
       "Authentication failed (401). Client authentication failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh code whose challenge comes from kVerifier, then changes one thing:
    // the verifier, the redirect or the client secret. Each refusal therefore has a single cause.
    auto pairs = code_pairs(authorize(kVerifier), c.verifier);
    pairs[2].second = c.redirect;
    auto session = session::exchange_token(c.accounts, pairs);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), c.text);
    // None of the returned texts may repeat the wrong secret.
    EXPECT_EQ(session.error().find("not-the-secret"), std::string::npos);
  }
}

TEST_F(LiveService, UnreachableTokenEndpoint) {
  // The correct credentials are sent to a port that refuses connections, so the failure comes from
  // the transport and not from the service. The secret must still not appear in the text.
  const session::AccountsConfig nowhere{"http://127.0.0.1:" + std::to_string(closed_port()),
                                        test::kClientId, test::kClientSecret};
  auto session = session::exchange_token(nowhere, code_pairs("c", kVerifier));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().rfind("Authentication failed: ", 0), 0u) << session.error();
  EXPECT_EQ(session.error().find(test::kClientSecret), std::string::npos);
}

TEST_F(LiveService, RefreshOnUnauthorisedThenSuccess) {
  const Session old = sign_in();
  // "401-once" makes only the next /charges request answer 401.
  service().fault("/charges", "401-once");

  auto charge = get_charge("ch_demo_1");
  ASSERT_TRUE(charge) << charge.error();
  EXPECT_EQ((*charge)["id"], "ch_demo_1");
  // Three requests reach the service: the 401, the token refresh and the repeated charge request.
  EXPECT_EQ(service().request_count(), 3);  // 401, refresh, repeat

  const auto now = store_->snapshot();
  ASSERT_TRUE(now);
  EXPECT_NE(now->at("access_token"), old.at("access_token"));
  EXPECT_NE(now->at("refresh_token"), old.at("refresh_token"));
  // A store loaded fresh from disk equals the one in memory, so the refreshed tokens were written
  // to the file as well.
  EXPECT_EQ(SessionStore::load(dir_.path(), service().accounts())->snapshot(), now);
  EXPECT_EQ(service().last_request()["headers"]["authorization"],
            "Bearer " + now->at("access_token"));
}

TEST_F(LiveService, RefreshWithoutNewRefreshTokenKeepsTheOldOne) {
  const Session old = sign_in();
  // The next token answer leaves out refresh_token. The store must keep the old refresh token
  // rather than lose it.
  service().control("POST", "/__control/token-answer", R"({"omit_refresh_token":true})");
  service().fault("/charges", "401-once");
  ASSERT_TRUE(get_charge("ch_demo_1"));
  EXPECT_EQ(store_->snapshot()->at("refresh_token"), old.at("refresh_token"));
}

// Each case ends in sign-out: a second 401 after a successful refresh, a refresh token the service
// never issued, or a token endpoint answering 500 with HTML. Every case must return the expired
// text, clear memory and delete session.json.
TEST_F(LiveService, UnauthorisedAfterRefreshOrRefusedRefreshSignsOut) {
  struct Case {
    const char* name;
    const char* fault;
    std::optional<std::string> refresh_token;  // replaces the issued one
  };
  const Case cases[] = {
      {"401 twice", "401-always", std::nullopt},
      {"refresh refused", "401-once", "rt_not_issued"},
      {"token endpoint down", "401-once", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults from the previous case are cleared and a new session is issued for each case.
    service().reset();
    Session session = sign_in();
    if (c.refresh_token) {
      session["refresh_token"] = *c.refresh_token;
      ASSERT_TRUE(store_->set(session));
    }
    service().fault("/charges", c.fault);
    if (std::string(c.name) == "token endpoint down") service().fault("/auth/token", "500-html");

    auto charge = get_charge("ch_demo_1");
    ASSERT_FALSE(charge);
    EXPECT_EQ(charge.error(), kExpired);
    EXPECT_EQ(store_->snapshot(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_.path() / "session.json"));
  }
}

// Unlike a refused refresh, a 401 with no refresh token at all returns the expired text but keeps
// the session. The single recorded request shows that no refresh was attempted.
TEST_F(LiveService, UnauthorisedWithoutRefreshTokenKeepsTheSession) {
  Session session = sign_in();
  session.erase("refresh_token");
  ASSERT_TRUE(store_->set(session));
  service().fault("/charges", "401-once");
  EXPECT_EQ(get_charge("ch_demo_1").error(), kExpired);
  EXPECT_EQ(store_->snapshot(), session);
  EXPECT_EQ(service().request_count(), 1);
}

TEST_F(LiveService, NoOrganisationSendsNothing) {
  // The organisation check runs before anything else, so the same text comes back whether signed
  // in or not, and no request is ever sent.
  for (bool signed_in : {false, true}) {
    if (signed_in) sign_in();
    auto answer =
        session::billing_request(*store_, settings(""), "GET", "/charges/ch_demo_1", std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Choose an organization.");
  }
  EXPECT_EQ(service().request_count(), 0);
}

// With no session, neither billing nor organisation calls contact the service.
TEST_F(LiveService, SignedOutSendsNothing) {
  EXPECT_EQ(get_charge("ch_demo_1").error(), kExpired);
  EXPECT_EQ(session::fetch_organizations(*store_).error(), kExpired);
  EXPECT_EQ(service().request_count(), 0);
}

TEST_F(LiveService, UnreachableBillingService) {
  sign_in();
  core::Settings s = settings();
  s.api_base = "http://127.0.0.1:" + std::to_string(closed_port());
  auto answer = session::billing_request(*store_, s, "GET", "/charges/ch_demo_1", std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("No connection: ", 0), 0u) << answer.error();
  // A transport failure is not treated as an expired session: the session stays in the store.
  EXPECT_TRUE(store_->snapshot().has_value());
}

TEST_F(LiveService, RecordsASaleWithHeadersAndJsonBody) {
  const Session session = sign_in();
  const base::Json body{{"provider", "pagseguro"}, {"transactionCode", "TX123"}};
  // The method is given in lower case here and arrives as "POST".
  auto paid =
      session::billing_request(*store_, settings(), "post", "/charges/ch_demo_1/complete", body);
  ASSERT_TRUE(paid) << paid.error();
  EXPECT_EQ((*paid)["status"], "PAID");

  const base::Json sent = service().last_request();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(base::Json::parse(sent["body"].get<std::string>()), body);
  // The headers the service recorded are exactly these four: the bearer token, the JSON content
  // type, the mode and the organisation from the settings.
  EXPECT_EQ(sent["headers"], (base::Json{{"authorization", "Bearer " + session.at("access_token")},
                                         {"content-type", "application/json"},
                                         {"x-billing-mode", "dev"},
                                         {"x-org-id", "org_demo"}}));
  // The charge is read back on the service side, which confirms that the body's transaction code
  // was applied.
  const base::Json stored = service().control("GET", "/__control/charges/ch_demo_1");
  EXPECT_EQ(stored["provider_transaction_code"], "TX123");

  // Without a body: no content type, nothing sent.
  ASSERT_TRUE(get_charge("ch_demo_1"));
  EXPECT_FALSE(service().last_request()["headers"].contains("content-type"));
  EXPECT_EQ(service().last_request()["body"], "");
}

TEST_F(LiveService, FailureAnswersBecomeTexts) {
  struct Case {
    const char* name;
    const char* fault;  // on /charges, or none
    std::string path;
    std::string org;
    const char* text;
  };
  // An "error" field in the failure body becomes the text as is. With no such field, the text is
  // "Erro" plus the status, as for the HTML page and the unknown route.
  const Case cases[] = {
      {"HTML error page", "500-html", "/charges/ch_demo_1", "org_demo", "Erro 500"},
      {"error and message", "422", "/charges/ch_demo_1", "org_demo", "Cobrança inválida"},
      {"unknown charge", nullptr, "/charges/nope", "org_demo", "not_found"},
      {"other organisation", nullptr, "/charges/ch_demo_1", "org_other", "forbidden"},
      {"no such route", nullptr, "/nothing-here", "org_demo", "Erro 404"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) service().fault("/charges", c.fault);
    auto answer = session::billing_request(*store_, settings(c.org), "GET", c.path, std::nullopt);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.text);
    // The service is reset between cases to drop the fault and any state change, and a new session
    // is issued afterwards.
    service().control("POST", "/__control/reset");
    sign_in();
  }
}

TEST_F(LiveService, WrongStatusIsRefusedByTheService) {
  sign_in();
  const base::Json body{{"provider", "pagseguro"}, {"transactionCode", "TX9"}};
  auto answer =
      session::billing_request(*store_, settings(), "POST", "/charges/ch_demo_paid/complete", body);
  ASSERT_FALSE(answer);
  // Paid with another transaction: the service's own text reaches the page.
  EXPECT_EQ(answer.error(), "A cobrança já foi paga com outra transação");
  auto refunded = session::billing_request(
      *store_, settings(), "POST", "/charges/ch_demo_paid/refund-external",
      base::Json{{"source", "terminal"}, {"transactionCode", "TXDEMO0001"}});
  ASSERT_TRUE(refunded) << refunded.error();
  EXPECT_EQ((*refunded)["status"], "REFUNDED");
}

TEST_F(LiveService, RequestsNeverLeaveTheConfiguredHost) {
  sign_in();
  struct Case {
    const char* base_path;
    const char* path;
    const char* arrives_as;
  };
  // The path is appended to api_base without being read as a URL, so every case reaches the same
  // configured host. Each case adds exactly one request. Dot segments can end up resolved on the
  // way, as in the fourth case.
  const Case cases[] = {
      {"", "//evil.example/charges/x", "//evil.example/charges/x"},
      {"/api", "//evil.example/x", "/api//evil.example/x"},
      {"", "/@evil.example/x", "/@evil.example/x"},
      {"/api", "/../charges/ch_demo_1", "/charges/ch_demo_1"},
      {"", "/..%2f..%2fetc", "/../../etc"},  // decoded by the server, same host
  };
  int expected_count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    core::Settings s = settings();
    s.api_base = service().base_url() + c.base_path;
    (void)session::billing_request(*store_, s, "GET", c.path, std::nullopt);
    EXPECT_EQ(service().request_count(), ++expected_count);
    EXPECT_EQ(service().last_request()["path"], c.arrives_as);
  }

  // Line breaks and spaces travel percent-encoded: no header line can be smuggled in.
  auto answer =
      session::billing_request(*store_, settings(), "GET",
                               "/charges/ch_demo_1 HTTP/1.1\r\nx-org-id: org_other", std::nullopt);
  // The CR LF stays inside the path and only comes back in it, so the organisation header is still
  // org_demo. No route matches, so the answer is a failure.
  EXPECT_FALSE(answer);
  EXPECT_EQ(service().last_request()["headers"]["x-org-id"], "org_demo");
  EXPECT_EQ(service().last_request()["path"], "/charges/ch_demo_1 HTTP/1.1\r\nx-org-id: org_other");
  EXPECT_EQ(service().request_count(), ++expected_count);

  // A method is one token; anything else never reaches the wire.
  answer = session::billing_request(*store_, settings(),
                                    "GET /charges/ch_demo_1 HTTP/1.1\r\nx-org-id: x\r\n\r\nGET",
                                    "/charges/ch_demo_1", std::nullopt);
  // A method containing anything but a single token is refused before any connection, and the text
  // uses the "No connection: " prefix.
  EXPECT_EQ(answer.error(), "No connection: invalid HTTP method");
  // Nor can an organisation taken from a link add header lines.
  answer = session::billing_request(*store_, settings("org_demo\r\nx-billing-mode: prod"), "GET",
                                    "/charges/ch_demo_1", std::nullopt);
  EXPECT_EQ(answer.error(), "No connection: invalid header value");
  // Neither of the last two calls reached the service.
  EXPECT_EQ(service().request_count(), expected_count);
}

TEST_F(LiveService, OrganisationsAnswerAndSelection) {
  const Session session = sign_in();
  auto organizations = session::fetch_organizations(*store_);
  ASSERT_TRUE(organizations) << organizations.error();
  // The service's default answer: a one-element list.
  EXPECT_EQ(*organizations, base::Json::parse(R"([{"id":"org_demo","name":"Loja Demo"}])"));
  const base::Json sent = service().last_request();
  EXPECT_EQ(sent["path"], "/organizations");
  EXPECT_EQ(sent["headers"],
            (base::Json{{"authorization", "Bearer " + session.at("access_token")}}));

  struct Case {
    std::string answer;
    base::Json expected;
  };
  // A top-level array is returned as is. Otherwise an object's "organizations" member is returned,
  // whatever its type. Anything else, including an empty or non-JSON body, gives null instead of
  // an error.
  const Case cases[] = {
      {R"([{"id":"a"}])", base::Json::parse(R"([{"id":"a"}])")},
      {R"({"organizations":{"id":"a"}})", base::Json{{"id", "a"}}},
      {R"({"items":[]})", nullptr},
      {"", nullptr},
      {"plain text", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    service().control("POST", "/__control/organizations", c.answer);
    auto answer = session::fetch_organizations(*store_);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.expected);
  }
}

TEST_F(LiveService, OrganisationsRefreshOnceOnUnauthorised) {
  sign_in();
  service().fault("/organizations", "401-once");
  auto organizations = session::fetch_organizations(*store_);
  ASSERT_TRUE(organizations) << organizations.error();
  EXPECT_TRUE(organizations->is_array());
  // Three requests again: the 401, the refresh and the repeat. Organisation calls refresh in the
  // same way as billing calls.
  EXPECT_EQ(service().request_count(), 3);
}

}  // namespace
