#include "core/charge_link.hpp"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
  const char* address;
  const char* json;  // nullptr: not a charge link
};

const LinkCase kLinkCases[] = {
    {"tarvo-billing://charge/ch_123?org=7&mode=dev",
     R"({"action":"charge","id":"ch_123","org_id":"7","mode":"dev"})"},
    {"tarvo-billing://refund/ch_123", R"({"action":"refund","id":"ch_123","org_id":null,"mode":null})"},
    {"tarvo-billing://charge/ch_123/", R"({"action":"charge","id":"ch_123","org_id":null,"mode":null})"},
    {"tarvo-billing://charge//a/b//", R"({"action":"charge","id":"a/b","org_id":null,"mode":null})"},
    {"tarvo-billing://charge/a%20b", R"({"action":"charge","id":"a%20b","org_id":null,"mode":null})"},
    {"tarvo-billing://charge/x?org=a+b", R"({"action":"charge","id":"x","org_id":"a b","mode":null})"},
    {"tarvo-billing://charge/x?org=a%20b", R"({"action":"charge","id":"x","org_id":"a b","mode":null})"},
    {"tarvo-billing://charge/x?org=1&org=2&mode=prod&mode=dev",
     R"({"action":"charge","id":"x","org_id":"1","mode":"prod"})"},
    {"tarvo-billing://charge/x?mode=staging&ORG=9&org=",
     R"({"action":"charge","id":"x","org_id":"","mode":"staging"})"},
    {"tarvo-billing://charge/x?org=%FF#org=3",
     R"({"action":"charge","id":"x","org_id":"�","mode":null})"},
    {"TARVO-BILLING://charge/a/../b", R"({"action":"charge","id":"b","org_id":null,"mode":null})"},
    {" tarvo-billing://refund/\xC3\xA9 ", R"({"action":"refund","id":"%C3%A9","org_id":null,"mode":null})"},
    {"tarvo-billing://charge:80/x", R"({"action":"charge","id":"x","org_id":null,"mode":null})"},
    {"tarvo-billing://charge/", nullptr},
    {"tarvo-billing://charge", nullptr},
    {"tarvo-billing://charge/..", nullptr},
    {"tarvo-billing://charge?org=1", nullptr},
    {"tarvo-billing://Charge/x", nullptr},
    {"tarvo-billing://pay/x", nullptr},
    {"tarvo-billing:charge/x", nullptr},
    {"tarvo-billing://auth/callback?state=s&code=c", nullptr},
    {"tarvo-billingx://charge/x", nullptr},
    {"http://charge/x", nullptr},
    {"tarvo-billing", nullptr},
    {"tarvo-billing://a b/x", nullptr},
    {"", nullptr},
};

TEST(ParseChargeLink, RecognisesOnlyChargeAndRefundLinks) {
  for (const auto& c : kLinkCases) {
    SCOPED_TRACE(c.address);
    auto link = core::parse_charge_link(c.address);
    if (!c.json) {
      EXPECT_FALSE(link.has_value()) << link->to_json().dump();
      continue;
    }
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->to_json().dump(), c.json);
  }
}

}  // namespace
