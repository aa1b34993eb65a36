/*
 * Drives core::parse_charge_link through a table of addresses, checking for each either the
 * action, id, organisation and mode it extracts or that no link comes back. The cases fix the
 * parsing rules: the scheme is matched without regard to case and surrounding spaces are trimmed;
 * only the lower-case actions charge and refund are accepted and an empty id is refused; dot
 * segments are resolved and empty slashes dropped; the first org or mode wins, query names are
 * case-sensitive and the fragment is ignored.
 */
#include "core/charge_link.hpp"

#include <gtest/gtest.h>

namespace {

// A null action marks an address that must not parse; a null org_id or mode expects JSON null in
// that member.
struct LinkCase {
  const char* address;
  const char* action;  // nullptr: not a charge link
  const char* id;
  const char* org_id;  // nullptr: absent
  const char* mode;
};

const LinkCase kLinkCases[] = {
    {"tarvo-billing://charge/ch_123?org=7&mode=dev", "charge", "ch_123", "7", "dev"},
    {"tarvo-billing://refund/ch_123", "refund", "ch_123", nullptr, nullptr},
    {"tarvo-billing://charge/ch_123/", "charge", "ch_123", nullptr, nullptr},
    {"tarvo-billing://charge//a/b//", "charge", "a/b", nullptr, nullptr},
    {"tarvo-billing://charge/a%20b", "charge", "a%20b", nullptr, nullptr},
    {"tarvo-billing://charge/x?org=a+b", "charge", "x", "a b", nullptr},
    {"tarvo-billing://charge/x?org=a%20b", "charge", "x", "a b", nullptr},
    {"tarvo-billing://charge/x?org=1&org=2&mode=prod&mode=dev", "charge", "x", "1", "prod"},
    {"tarvo-billing://charge/x?mode=staging&ORG=9&org=", "charge", "x", "", "staging"},
    {"tarvo-billing://charge/x?org=%FF#org=3", "charge", "x", "\xEF\xBF\xBD", nullptr},
    {"TARVO-BILLING://charge/a/../b", "charge", "b", nullptr, nullptr},
    {" tarvo-billing://refund/\xC3\xA9 ", "refund", "%C3%A9", nullptr, nullptr},
    {"tarvo-billing://charge:80/x", "charge", "x", nullptr, nullptr},
    {"tarvo-billing://charge/"},
    {"tarvo-billing://charge"},
    {"tarvo-billing://charge/.."},
    {"tarvo-billing://charge?org=1"},
    {"tarvo-billing://Charge/x"},
    {"tarvo-billing://pay/x"},
    {"tarvo-billing:charge/x"},
    {"tarvo-billing://auth/callback?state=s&code=c"},
    {"tarvo-billingx://charge/x"},
    {"http://charge/x"},
    {"tarvo-billing"},
    {"tarvo-billing://a b/x"},
    {""},
};

TEST(ParseChargeLink, RecognisesOnlyChargeAndRefundLinks) {
  auto text_or_null = [](const char* s) { return s ? base::Json(s) : base::Json(nullptr); };
  for (const auto& c : kLinkCases) {
    SCOPED_TRACE(c.address);
    auto link = core::parse_charge_link(c.address);
    if (!c.action) {
      // gtest evaluates the streamed message only when the check fails, so the link is dumped only
      // when it unexpectedly exists.
      EXPECT_FALSE(link.has_value()) << link->to_json().dump();
      continue;
    }
    ASSERT_TRUE(link.has_value());
    base::Json expected = base::Json::object();
    expected["action"] = c.action;
    expected["id"] = c.id;
    expected["org_id"] = text_or_null(c.org_id);
    expected["mode"] = text_or_null(c.mode);
    // Comparing dumped text checks member order as well: action, id, org_id, mode.
    EXPECT_EQ(link->to_json().dump(), expected.dump());  // members in this order
  }
}

}  // namespace
