// Which schemes a request to an address may be carried over: https stays
// https whatever its spelling; anything else may use http (the loopback
// stand-ins) or https.
#include "net/protocols.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AllowedProtocols, AnHttpsAddressIsNeverCarriedOverHttp) {
  struct Case {
    const char* url;
    std::string expected;
  };
  const Case cases[] = {
      {"https://billing.tarvo.com.br/api/charges/1", "https"},
      {"HTTPS://billing.tarvo.com.br/", "https"},
      {"HtTpS://billing.tarvo.com.br/", "https"},
      {"https:", "https"},
      {"http://127.0.0.1:8080/charges/1", "http,https"},
      {"HTTP://127.0.0.1/", "http,https"},
      // Look-alikes are not https and get nothing more than any other address.
      {"httpss://billing.tarvo.com.br/", "http,https"},
      {"https//billing.tarvo.com.br/", "http,https"},
      {" https://billing.tarvo.com.br/", "http,https"},
      {"http://https://billing.tarvo.com.br/", "http,https"},
      {"https", "http,https"},
      {"", "http,https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(net::allowed_protocols(c.url), c.expected);
  }
}

}  // namespace
