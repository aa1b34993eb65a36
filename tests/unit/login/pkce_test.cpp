/*
 * Checks the PKCE helpers. random_alphanumeric must return exactly the asked length, drawn only
 * from the 62-character alphabet; long draws must never repeat, and every character must be
 * reachable. code_challenge must turn a verifier into an unpadded base64url SHA-256 digest,
 * checked against a known pair and by its shape.
 */
#include "login/pkce.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace {

TEST(RandomAlphanumeric, GivesTheCountFromTheAlphabetAndNeverRepeats) {
  const std::string_view alphabet = login::kAlphanumeric;
  ASSERT_EQ(alphabet.size(), 62u);
  std::set<std::string> seen;
  for (std::size_t n : {0u, 1u, 32u, 64u, 1000u}) {
    auto value = login::random_alphanumeric(n);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->size(), n);
    EXPECT_EQ(value->find_first_not_of(alphabet), std::string::npos) << *value;
    // Only lengths of 32 and up are checked for repeats, since a length of 0 always gives the
    // empty string and a length of 1 has just 62 possible values.
    if (n >= 32) EXPECT_TRUE(seen.insert(*value).second);
  }
}

TEST(RandomAlphanumeric, ReachesEveryCharacter) {
  auto value = login::random_alphanumeric(20000);
  ASSERT_TRUE(value.has_value());
  std::set<char> chars(value->begin(), value->end());
  EXPECT_EQ(chars.size(), 62u);  // a character missing from 20000 draws: ~62·e^-322
}

TEST(CodeChallenge, IsBase64urlOfSha256WithoutPadding) {
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(login::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  auto verifier = login::random_alphanumeric(64);
  ASSERT_TRUE(verifier.has_value());
  auto challenge = login::code_challenge(*verifier);
  ASSERT_TRUE(challenge) << challenge.error();
  // A 32-byte digest in base64url without padding takes ceil(32·4/3) = 43 characters.
  EXPECT_EQ(challenge->size(), 43u);
  EXPECT_EQ(challenge->find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

}  // namespace
