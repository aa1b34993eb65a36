// A link's charge id travels to the billing service as one path segment, and
// the service decodes the very id the link carried: no escape is escaped
// again, nothing in the id changes the request's path.
#include "session/charge_path.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/charge_link.hpp"
#include "dev_service.hpp"
#include "session/billing.hpp"
#include "session/session_store.hpp"

namespace {

struct PathCase {
  const char* link;      // the address the browser opened
  const char* sent;      // the path on the wire
  std::string decoded;   // what the service reads
};

const PathCase kCases[] = {
    {"tarvo-billing://charge/ch_demo_1", "/charges/ch_demo_1", "/charges/ch_demo_1"},
    {"tarvo-billing://charge/a%20b", "/charges/a%20b", "/charges/a b"},
    {"tarvo-billing://charge/a b", "/charges/a%20b", "/charges/a b"},
    {"tarvo-billing://charge/\xC3\xA9" "2", "/charges/%C3%A92", "/charges/\xC3\xA9" "2"},
    {"tarvo-billing://charge/%C3%A92", "/charges/%C3%A92", "/charges/\xC3\xA9" "2"},
    {"tarvo-billing://charge/a%2Fb", "/charges/a%2Fb", "/charges/a/b"},
    {"tarvo-billing://charge/a;b", "/charges/a%3Bb", "/charges/a;b"},
    {"tarvo-billing://charge/a%3Bb", "/charges/a%3Bb", "/charges/a;b"},
    {"tarvo-billing://charge/a%01b%7F", "/charges/a%01b%7F", std::string("/charges/a\x01" "b\x7F")},
    {"tarvo-billing://charge/100%25", "/charges/100%25", "/charges/100%"},
    {"tarvo-billing://charge/50%zz", "/charges/50%25zz", "/charges/50%zz"},
    {"tarvo-billing://charge/a%3Fb%23c", "/charges/a%3Fb%23c", "/charges/a?b#c"},
    {"tarvo-billing://charge/a/b", "/charges/a%2Fb", "/charges/a/b"},
};

TEST(ChargePath, OneSegmentWithTheLinksOwnEscapes) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    const auto link = core::parse_charge_link(c.link);
    ASSERT_TRUE(link);
    EXPECT_EQ(session::charge_path(link->id), c.sent);
  }
  // The rest follows the segment; an id of dots only never makes a dot segment.
  EXPECT_EQ(session::charge_path("ch_1", "/complete"), "/charges/ch_1/complete");
  EXPECT_EQ(session::charge_path(".."), "/charges/%2E%2E");
  EXPECT_EQ(session::charge_path("%2e."), "/charges/%2E%2E");
}

TEST(ChargePath, TheServiceDecodesTheIdTheLinkCarried) {
  const test::DevService service;
  const test::TempDir dir;
  const auto store = session::SessionStore::load(dir.path(), service.accounts());
  ASSERT_TRUE(service.sign_in(*store));
  core::Settings settings;
  settings.api_base = service.base_url();
  settings.org_id = "org_demo";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    const auto link = core::parse_charge_link(c.link);
    ASSERT_TRUE(link);
    (void)session::billing_request(*store, settings, "GET", session::charge_path(link->id),
                                   std::nullopt);
    EXPECT_EQ(service.last_request()["path"], c.decoded);
  }
}

// The one name of a charge, the same table the page's chargeKey is held to:
// every spelling of one id gives one name, and the name is its own name.
TEST(ChargePath, OneNormalFormForEverySpellingOfAnId) {
  std::ifstream file(CHARGE_ID_CASES);
  ASSERT_TRUE(file) << CHARGE_ID_CASES;
  std::stringstream text;
  text << file.rdbuf();
  const base::Json table = base::Json::parse(text.str(), nullptr, false);
  ASSERT_TRUE(table.is_object() && table["cases"].is_array()) << CHARGE_ID_CASES;
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    const std::string id = c["id"].get<std::string>();
    const std::string key = c["key"].get<std::string>();
    SCOPED_TRACE(id);
    EXPECT_EQ(session::normal_charge_id(id), key);
    EXPECT_EQ(session::normal_charge_id(key), key);
    EXPECT_EQ(session::charge_path(id, "/complete"), "/charges/" + key + "/complete");
    const auto checked = session::checked_charge_id(id);
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(*checked, key);
  }
}

// Ids past the bound (as billing reads them, decoded) are refused whole,
// never cut into the name of another charge; so is an empty one.
TEST(ChargePath, AnIdPastTheBoundIsRefusedNotCut) {
  const std::string longest(session::kLongestChargeId, 'x');
  ASSERT_TRUE(session::checked_charge_id(longest));
  EXPECT_EQ(*session::checked_charge_id(longest), longest);
  std::string escaped;  // the same length once decoded, three times as long written
  for (std::size_t i = 0; i < session::kLongestChargeId; ++i) escaped += "%78";
  ASSERT_TRUE(session::checked_charge_id(escaped));
  EXPECT_EQ(*session::checked_charge_id(escaped), longest);
  for (const std::string& refused :
       {longest + "x", escaped + "%78", std::string(6 << 20, 'R'), std::string()}) {
    SCOPED_TRACE(refused.size());
    const auto checked = session::checked_charge_id(refused);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(),
              "The charge's id could not be used (empty or too long). Nothing was charged.");
  }
}

}  // namespace
