// A billing service that hangs, drips, floods, nests, redirects or shouts,
// played by the stand-in's hostile faults against the real requests: every
// call ends with a clear error, and nothing unbounded comes back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/utf8.hpp"
#include "dev_service.hpp"
#include "net/http_client.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"

namespace {

using session::Session;
using session::SessionStore;

// Short enough for a test, long enough for a loaded machine's honest answer.
constexpr const char* kTestTimeouts = "2000,1000,3000";

class HostileService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv(net::kTimeoutsVariable, kTestTimeouts, 1);
    service_ = new test::DevService();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    ::unsetenv(net::kTimeoutsVariable);
  }

  void SetUp() override {
    service_->reset();
    sign_in();
  }

  // A fresh token set (a reset forgets the tokens it issued).
  void sign_in() {
    store_ = SessionStore::load(dir_.path(), service_->accounts());
    ASSERT_TRUE(service().sign_in(*store_));
  }

  const test::DevService& service() const { return *service_; }

  void fault(base::Json kind) const {
    service().control("POST", "/__control/fault", kind.dump());
  }

  core::Settings settings() const {
    core::Settings s;
    s.api_base = service().base_url();
    s.org_id = "org_demo";
    s.mode = "dev";
    return s;
  }

  base::Result<base::Json> request(const std::string& method, const std::string& path,
                                   std::optional<base::Json> body = std::nullopt) {
    return session::billing_request(*store_, settings(), method, path, body);
  }

  static test::DevService* service_;
  test::TempDir dir_;
  std::shared_ptr<SessionStore> store_;
};

test::DevService* HostileService::service_ = nullptr;

TEST_F(HostileService, EveryCallEndsWithAClearError) {
  const std::string other_origin =
      "http://localhost:" + std::to_string(service().port()) + "/charges/ch_demo_1";
  struct Case {
    const char* name;
    base::Json fault;
    std::string error;
  };
  const Case cases[] = {
      {"never answers", {{"kind", "hang"}}, "No connection: the service did not answer in time"},
      {"one byte at a time", {{"kind", "drip"}, {"ms", 200}},
       "No connection: the service did not answer in time"},
      {"64 MiB without a length", {{"kind", "huge"}},
       "No connection: the service's answer is too large"},
      {"100,000 nested arrays", {{"kind", "deep"}},
       "The service sent an answer that could not be read (nested too deeply)."},
      {"redirect to itself", {{"kind", "redirect-self"}},
       "No connection: the service redirected too many times"},
      {"redirect to another host", {{"kind", "redirect"}, {"location", other_origin}},
       "No connection: the service redirected to another address, not followed: http://localhost:" +
           std::to_string(service().port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().reset();
    base::Json planted = c.fault;
    planted["path_prefix"] = "/charges/ch_demo_1";
    fault(planted);
    const auto answer = request("GET", "/charges/ch_demo_1");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(HostileService, RedirectsStayWithinTheOriginAndAreFewAtMost) {
  // Within the origin: followed, headers and all.
  fault({{"path_prefix", "/charges/moved"}, {"kind", "redirect"},
         {"location", service().base_url() + "/charges/ch_demo_1"}});
  const auto followed = request("GET", "/charges/moved");
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)["id"], "ch_demo_1");
  EXPECT_EQ(service().last_request()["headers"]["x-org-id"], "org_demo");

  // To itself: the first request and three redirects, then no more.
  service().reset();
  fault({{"path_prefix", "/charges/ch_demo_1"}, {"kind", "redirect-self"}});
  EXPECT_FALSE(request("GET", "/charges/ch_demo_1"));
  EXPECT_EQ(service().request_count(), 1 + net::HttpLimits{}.max_redirects);

  // A 307 of a recording to another host: the body and the organisation
  // never go there (here: the redirected request never arrives), nothing is
  // recorded.
  for (const char* status : {"307", "308", "302"}) {
    SCOPED_TRACE(status);
    service().reset();
    fault({{"path_prefix", "/charges/ch_demo_1/complete"}, {"kind", "redirect"},
           {"status", std::atoi(status)},
           {"location", "http://localhost:" + std::to_string(service().port()) +
                            "/charges/ch_demo_1/complete"}});
    EXPECT_FALSE(request("POST", "/charges/ch_demo_1/complete",
                         base::Json{{"transaction_code", "T1"}}));
    EXPECT_EQ(service().request_count(), 1);
    EXPECT_TRUE(service().control("GET", "/__control/records")["records"].empty());
  }
}

// A redirect never turns a recording into something else: within the
// origin a 307 or 308 repeats the POST with its body (and it is applied once);
// a 301, 302 or 303 is not followed, so no GET is ever made of it, and the
// answer is a failure with nothing recorded.
TEST_F(HostileService, ARedirectNeverTurnsAPostIntoAGet) {
  struct Case {
    const char* kind;
    int status;
    const char* error;  // nullptr: followed and recorded
  };
  const Case cases[] = {
      {"redirect-charge", 0, "The service redirected the request, not followed (302)"},
      {"redirect-charge", 301, "The service redirected the request, not followed (301)"},
      {"redirect-charge", 303, "The service redirected the request, not followed (303)"},
      {"redirect", 302, "The service redirected the request, not followed (302)"},
      {"redirect", 307, nullptr},
      {"redirect", 308, nullptr},
  };
  const base::Json body{{"provider", "pagseguro"}, {"transactionCode", "T1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.status));
    service().reset();
    sign_in();
    base::Json planted{{"path_prefix", "/charges/ch_demo_1/complete"}, {"kind", c.kind},
                       {"count", 1}};
    if (c.status) planted["status"] = c.status;
    planted["location"] = service().base_url() + "/charges/ch_demo_1/complete";
    fault(planted);
    const auto answer = request("POST", "/charges/ch_demo_1/complete", body);
    const base::Json log = service().control("GET", "/__control/requests")["requests"];
    const base::Json records = service().control("GET", "/__control/records")["records"];
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      EXPECT_EQ(log.size(), 1u) << log.dump();
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ((*answer)["status"], "PAID");
      ASSERT_EQ(log.size(), 2u) << log.dump();
      EXPECT_EQ(log[1]["method"], "POST");
      EXPECT_EQ(base::Json::parse(log[1]["body"].get<std::string>()), body);
      EXPECT_EQ(records.size(), 1u);
    }
  }
  // A read is still followed within the origin, whatever the status.
  service().reset();
  sign_in();
  fault({{"path_prefix", "/charges/ch_demo_1/x"}, {"kind", "redirect-charge"}});
  const auto read = request("GET", "/charges/ch_demo_1/x");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)["id"], "ch_demo_1");
}

TEST_F(HostileService, AHugeErrorTextComesBackCut) {
  // Within the answer bound the text is cut; past it the answer is refused.
  // The call has room to read up to the bound (17 MiB from an instrumented
  // stand-in can take longer than the suite's short whole-call time-out).
  ::setenv(net::kTimeoutsVariable, "2000,5000,30000", 1);
  struct Case {
    std::int64_t bytes;
    bool cut;
  };
  for (const Case c : {Case{1 << 20, true}, Case{17 << 20, false}}) {
    SCOPED_TRACE(c.bytes);
    service().reset();
    fault({{"path_prefix", "/charges/ch_demo_1/complete"}, {"kind", "huge-error"}, {"size", c.bytes}});
    const auto answer =
        request("POST", "/charges/ch_demo_1/complete", base::Json{{"transaction_code", "T1"}});
    ASSERT_FALSE(answer);
    EXPECT_LE(answer.error().size(), base::kOutsideTextLimit);
    EXPECT_TRUE(base::is_valid_utf8(answer.error()));
    if (c.cut) {
      EXPECT_TRUE(answer.error().starts_with("\xC3\xA7\xC3\xA7"));
      EXPECT_TRUE(answer.error().ends_with(base::kClipMark));
    } else {
      EXPECT_EQ(answer.error(), "No connection: the service's answer is too large");
    }
  }
}

TEST_F(HostileService, AHungCallLeavesTheNextOneAlone) {
  fault({{"path_prefix", "/charges/ch_demo_1"}, {"kind", "hang"}, {"count", 1}});
  EXPECT_FALSE(request("GET", "/charges/ch_demo_1"));
  const auto next = request("GET", "/charges/ch_demo_1");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ((*next)["id"], "ch_demo_1");
}

TEST_F(HostileService, TheAccountsServiceIsBoundToo) {
  // The organisations answer nested 100,000 deep: refused, never built.
  service().control("POST", "/__control/organizations",
                    std::string(100000, '[') + std::string(100000, ']'));
  const auto organisations = session::fetch_organizations(*store_);
  ASSERT_FALSE(organisations);
  EXPECT_EQ(organisations.error(),
            "The service sent an answer that could not be read (nested too deeply).");
}

// A stored organisation (a planted settings file) that would break or split
// the header line never goes out.
TEST_F(HostileService, AnOrganisationUnfitForAHeaderIsNeverSent) {
  const int before = service().request_count();
  // A raw 0x85 byte, alone or inside "Å" (C3 85), is NEXT LINE to a
  // reader that takes the header as Latin-1.
  for (const char* org : {"org\xC2\x85x", "org\xE2\x80\xA8y", "org\xE2\x80\xA9y", "org\x01x",
                          "org\x7Fx", "org\x85x", "\xC3\x85rhus"}) {
    core::Settings s = settings();
    s.org_id = org;
    const auto answer = session::billing_request(*store_, s, "GET", "/charges/ch_demo_1", std::nullopt);
    ASSERT_FALSE(answer) << org;
    EXPECT_EQ(answer.error(), "No connection: invalid header value");
  }
  EXPECT_EQ(service().request_count(), before);
  core::Settings fine = settings();
  fine.org_id = "Padaria S\xC3\xA3o Jo\xC3\xA3o";
  (void)session::billing_request(*store_, fine, "GET", "/charges/ch_demo_1", std::nullopt);
  EXPECT_EQ(service().request_count(), before + 1);
}

}  // namespace

namespace {

// The support setting that shortens the network time-outs: read within its
// bounds (at least 100 ms, at most the shipped limit each), ignored whole
// otherwise, so it can never lengthen a wait nor make every call fail at once.
TEST(HttpTimeoutsSetting, ShortensWithinItsBoundsOrIsIgnored) {
  using std::chrono::milliseconds;
  const net::HttpLimits shipped;
  struct Case {
    const char* value;  // nullptr: unset
    milliseconds connect, stall, total;
  };
  const Case cases[] = {
      {nullptr, shipped.connect, shipped.stall, shipped.total},
      {"2000,1000,3000", milliseconds(2000), milliseconds(1000), milliseconds(3000)},
      {"100,100,100", milliseconds(100), milliseconds(100), milliseconds(100)},
      {"10000,20000,60000", shipped.connect, shipped.stall, shipped.total},
      {"10001,1000,3000", shipped.connect, shipped.stall, shipped.total},   // longer than shipped
      {"2000,1000,600000", shipped.connect, shipped.stall, shipped.total},  // a ten-minute call
      {"99,1000,3000", shipped.connect, shipped.stall, shipped.total},      // below the floor
      {"0,1000,3000", shipped.connect, shipped.stall, shipped.total},
      {"2000,1000", shipped.connect, shipped.stall, shipped.total},
      {"2000,1000,3000,4000", shipped.connect, shipped.stall, shipped.total},
      {"2000,-1,3000", shipped.connect, shipped.stall, shipped.total},
      {"2 s,1000,3000", shipped.connect, shipped.stall, shipped.total},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) {
      ::setenv(net::kTimeoutsVariable, c.value, 1);
    } else {
      ::unsetenv(net::kTimeoutsVariable);
    }
    const net::HttpLimits limits = net::http_limits();
    EXPECT_EQ(limits.connect, c.connect);
    EXPECT_EQ(limits.stall, c.stall);
    EXPECT_EQ(limits.total, c.total);
  }
  ::unsetenv(net::kTimeoutsVariable);
}

}  // namespace
