#include "core/url.hpp"

#include <gtest/gtest.h>

namespace {

struct UrlCase {
  const char* input;
  const char* href;  // nullptr: the parse fails
  const char* host;  // nullptr: no host
  const char* path;
};

const UrlCase kUrlCases[] = {
    // Our own non-special scheme: host keeps its case, path stays encoded.
    {"tarvo-billing://charge/ch_123?org=7&mode=dev", "tarvo-billing://charge/ch_123?org=7&mode=dev",
     "charge", "/ch_123"},
    {"tarvo-billing://Charge/x", "tarvo-billing://Charge/x", "Charge", "/x"},
    {"TARVO-BILLING://charge/x", "tarvo-billing://charge/x", "charge", "/x"},
    {"tarvo-billing://charge/a/../b", "tarvo-billing://charge/b", "charge", "/b"},
    {"tarvo-billing://charge/./x", "tarvo-billing://charge/x", "charge", "/x"},
    {"tarvo-billing://charge/%2e%2E/x/%2e", "tarvo-billing://charge/x/", "charge", "/x/"},
    {"tarvo-billing://charge/x/..", "tarvo-billing://charge/", "charge", "/"},
    {"tarvo-billing://charge/.%2e/.%2E/y", "tarvo-billing://charge/y", "charge", "/y"},
    {"  tarvo-billing://charge/x  ", "tarvo-billing://charge/x", "charge", "/x"},
    {"\x01\x1f tarvo-billing://charge/x\x7f", "tarvo-billing://charge/x%7F", "charge", "/x%7F"},
    {"tarvo-billing://ch\targe/x\n/y\r", "tarvo-billing://charge/x/y", "charge", "/x/y"},
    {"tarvo-billing://charge:80/x", "tarvo-billing://charge:80/x", "charge", "/x"},
    {"tarvo-billing://charge:0080/x", "tarvo-billing://charge:80/x", "charge", "/x"},
    {"tarvo-billing://[::1]/x", "tarvo-billing://[::1]/x", "[::1]", "/x"},
    {"tarvo-billing://ch%41rge/x", "tarvo-billing://ch%41rge/x", "ch%41rge", "/x"},
    {"tarvo-billing://charge/a b/\xC3\xBC", "tarvo-billing://charge/a%20b/%C3%BC", "charge",
     "/a%20b/%C3%BC"},
    {"tarvo-billing://charge/a%20b", "tarvo-billing://charge/a%20b", "charge", "/a%20b"},
    {"tarvo-billing://charge/{x}^`", "tarvo-billing://charge/%7Bx%7D%5E%60", "charge",
     "/%7Bx%7D%5E%60"},
    {"tarvo-billing://charge", "tarvo-billing://charge", "charge", ""},
    {"tarvo-billing://charge?q", "tarvo-billing://charge?q", "charge", ""},
    {"tarvo-billing:///x", "tarvo-billing:///x", "", "/x"},
    {"tarvo-billing:/x", "tarvo-billing:/x", nullptr, "/x"},
    {"tarvo-billing:/.//x", "tarvo-billing:/.//x", nullptr, "//x"},
    {"tarvo-billing:charge/x", "tarvo-billing:charge/x", nullptr, "charge/x"},
    {"tarvo-billing:a b\x01" "c ", "tarvo-billing:a b%01c", nullptr, "a b%01c"},
    {"tarvo-billing:a b ?q# f", "tarvo-billing:a b%20?q#%20f", nullptr, "a b%20"},
    {"tarvo-billing", nullptr, nullptr, nullptr},
    {"tarvo-billing://a b/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://a<b/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://charge\\x", nullptr, nullptr, nullptr},
    {"tarvo-billing://charge:99999/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://charge:8a/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://[::1/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://@/x", nullptr, nullptr, nullptr},
    {"tarvo-billing://u:p w@charge/x", "tarvo-billing://u:p%20w@charge/x", "charge", "/x"},
    // Query and fragment.
    {"tarvo-billing://charge/x#frag", "tarvo-billing://charge/x#frag", "charge", "/x"},
    {"tarvo-billing://charge/x?org=%zz", "tarvo-billing://charge/x?org=%zz", "charge", "/x"},
    {"tarvo-billing://charge/x?a=\"<'>\xC3\xA9#a b`",
     "tarvo-billing://charge/x?a=%22%3C'%3E%C3%A9#a%20b%60", "charge", "/x"},
    // Special schemes: service addresses.
    {"HTTP://EXAMPLE.com:80/a/../b", "http://example.com/b", "example.com", "/b"},
    {"https://127.0.0.1:8443/auth", "https://127.0.0.1:8443/auth", "127.0.0.1", "/auth"},
    {"https://host:443", "https://host/", "host", "/"},
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://127.0.0.1.:81", "http://127.0.0.1:81/", "127.0.0.1", "/"},
    {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", "/"},
    {"http://ex%41mple.com/", "http://example.com/", "example.com", "/"},
    {"http:example.com/x", "http://example.com/x", "example.com", "/x"},
    {"http://a\\b\\c", "http://a/b/c", "a", "/b/c"},
    {"https://h/p?q='x'", "https://h/p?q=%27x%27", "h", "/p"},
    {"http://[1:0:0:0:0:0:0:1]:3000/", "http://[1::1]:3000/", "[1::1]", "/"},
    {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", "/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]", "/"},
    {"http://[1::2::3]/", nullptr, nullptr, nullptr},
    {"http://256.0.0.1/", nullptr, nullptr, nullptr},
    {"http://1.2.3.4.5/", nullptr, nullptr, nullptr},
    {"http://", nullptr, nullptr, nullptr},
    {"http://user@/x", nullptr, nullptr, nullptr},
    {"http://exa mple.com", nullptr, nullptr, nullptr},
    {"http://ex%25ample.com", nullptr, nullptr, nullptr},
    {"file:///etc/passwd", nullptr, nullptr, nullptr},
    {"", nullptr, nullptr, nullptr},
    {"://x", nullptr, nullptr, nullptr},
    {"1abc:x", nullptr, nullptr, nullptr},
};

TEST(ParseUrl, FollowsTheUrlStandardForEveryCase) {
  for (const auto& c : kUrlCases) {
    SCOPED_TRACE(c.input);
    auto url = core::parse_url(c.input);
    if (!c.href) {
      ASSERT_FALSE(url.has_value()) << url->href();
      EXPECT_TRUE(url.error().starts_with("invalid URL: ")) << url.error();
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host.has_value(), c.host != nullptr);
    if (c.host && url->host) EXPECT_EQ(*url->host, c.host);
    EXPECT_EQ(url->path, c.path);
  }
}

TEST(ParseUrl, SplitsTheParts) {
  auto url = core::parse_url("tarvo-billing://u:p@charge:7/a?b=c#d");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "tarvo-billing");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->port, 7);
  EXPECT_EQ(url->query, "b=c");
  EXPECT_EQ(url->fragment, "d");
  auto bare = core::parse_url("tarvo-billing://charge/a");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->query.has_value());
  EXPECT_FALSE(bare->fragment.has_value());
  EXPECT_FALSE(bare->port.has_value());
}

struct DecodeCase {
  const char* input;
  core::FormPairs pairs;
};

TEST(FormDecode, FollowsTheFormUrlencodedParser) {
  const DecodeCase cases[] = {
      {"a=1&b=2&&c", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
      {"org=a+b&org=a%20b", {{"org", "a b"}, {"org", "a b"}}},
      {"x=%zz&y=%4&z=%", {{"x", "%zz"}, {"y", "%4"}, {"z", "%"}}},
      {"e=%C3%A9&f=%ff&g=%E2%82",
       {{"e", "\xC3\xA9"}, {"f", "\xEF\xBF\xBD"}, {"g", "\xEF\xBF\xBD"}}},
      {"=x&a=b=c&%61+b=%2B", {{"", "x"}, {"a", "b=c"}, {"a b", "+"}}},
      {"", {}},
      {"&&", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(core::form_decode(c.input), c.pairs);
  }
}

TEST(FormEncode, KeepsOnlyTheSafeSetAndRoundTrips) {
  core::FormPairs pairs = {{"redirect_uri", "tarvo-billing://auth/callback"},
                           {"scope", "openid profile"},
                           {"v", "*-._~+&=\xC3\xA9"}};
  auto text = core::form_encode(pairs);
  EXPECT_EQ(text,
            "redirect_uri=tarvo-billing%3A%2F%2Fauth%2Fcallback&scope=openid+profile"
            "&v=*-._%7E%2B%26%3D%C3%A9");
  EXPECT_EQ(core::form_decode(text), pairs);
  EXPECT_EQ(core::form_encode({}), "");
}

}  // namespace
