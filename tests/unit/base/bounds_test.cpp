// The bounds on what comes from outside: JSON nesting and text length.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/bounded_json.hpp"
#include "base/utf8.hpp"

namespace {

// Builds `levels` openers, the scalar 1, then as many closers, so the value sits exactly `levels`
// deep: nested(3) gives "[[[1]]]".
std::string nested(std::size_t levels, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

struct JsonCase {
  const char* name;
  std::string text;
  std::optional<base::JsonRefusal> refusal;  // nothing: accepted
};

TEST(BoundedJson, RefusesPastTheDepthAndOnlyThere) {
  using base::JsonRefusal;
  // Each {"a": prefix opens one object, so kMaxJsonDepth + 1 of them and as many closing braces
  // put the 1 one level past the bound: the object form of nested(kMaxJsonDepth + 1).
  const std::string deep_objects = [] {
    std::string text;
    for (std::size_t i = 0; i < base::kMaxJsonDepth + 1; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(base::kMaxJsonDepth + 1, '}');
    return text;
  }();
  // The unclosed case expects TooDeep, not Malformed, so depth is refused as soon as the bound is
  // passed, before the missing closers are met. The string case holds 500 [ and 500 { behind an
  // escaped quote yet stays one level deep. The siblings case puts 5000 arrays side by side only
  // two deep, so width never counts.
  const JsonCase cases[] = {
      {"scalar", "42", std::nullopt},
      {"at the bound", nested(base::kMaxJsonDepth), std::nullopt},
      {"one past the bound", nested(base::kMaxJsonDepth + 1), JsonRefusal::TooDeep},
      {"objects past the bound", deep_objects, JsonRefusal::TooDeep},
      {"100,000 levels", nested(100000), JsonRefusal::TooDeep},
      {"unclosed past the bound", std::string(100000, '['), JsonRefusal::TooDeep},
      {"brackets inside strings count for nothing",
       "{\"a\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}", std::nullopt},
      {"escaped quote does not end the string", "[\"\\\"[[[[\"]", std::nullopt},
      {"many siblings", [] { std::string t = "["; for (int i = 0; i < 5000; ++i) t += "[1],"; return t + "1]"; }(), std::nullopt},
      {"malformed", "{\"a\":", JsonRefusal::Malformed},
      {"empty", "", JsonRefusal::Malformed},
      {"two values", "1 2", JsonRefusal::Malformed},
  };
  for (const auto& c : cases) {
    const auto parsed = base::parse_bounded(c.text);
    // A refusal case must fail with exactly that kind; an accepted case only has to succeed.
    if (c.refusal) {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_EQ(parsed.error(), *c.refusal) << c.name;
    } else {
      EXPECT_TRUE(parsed) << c.name;
    }
  }
}

TEST(BoundedJson, AcceptedValueIsTheParsedDocument) {
  const auto parsed = base::parse_bounded(R"({"id":"ch_1","items":[{"n":1}]})");
  ASSERT_TRUE(parsed);
  // Reaching a nested field shows that an accepted result carries the whole parsed tree.
  EXPECT_EQ((*parsed)["items"][0]["n"], 1);
}

struct ClipCase {
  const char* name;
  std::string text;
  std::size_t limit;
  std::string clipped;
};

TEST(ClipUtf8, CutsOnACodePointBoundaryWithinTheLimit) {
  const std::string mark(base::kClipMark);
  const std::string R(base::kReplacementUtf8);
  // The mark's bytes count against the limit: "abcdefgh" at 6 keeps only "abc" before the mark,
  // and a limit of 2 leaves no room beside the mark, so the result is empty. A multi-byte sequence
  // that would cross the cut is dropped whole.
  const ClipCase cases[] = {
      {"short text unchanged", "Cobrança inválida", 100, "Cobrança inválida"},
      {"exactly the limit unchanged", "abcdef", 6, "abcdef"},
      {"ASCII cut with the mark", "abcdefgh", 6, "abc" + mark},
      {"two-byte letter not split", "aaççç", 7, "aaç" + mark},
      {"four-byte letter not split", "ab\xF0\x9F\x92\xB3" "cdef", 8, "ab" + mark},
      {"ill-formed bytes become U+FFFD", "a\xFF" "b", 100, "a" + R + "b"},
      {"limit below the mark", "abcdef", 2, ""},
      {"empty", "", 10, ""},
  };
  for (const auto& c : cases) {
    const std::string out = base::clip_utf8(c.text, c.limit);
    EXPECT_EQ(out, c.clipped) << c.name;
    EXPECT_LE(out.size(), c.limit) << c.name;
    EXPECT_TRUE(base::is_valid_utf8(out)) << c.name;
  }
}

TEST(ClipUtf8, SeventeenMebibytesComeBackAtTheNamedLimit) {
  // 17u << 20 is 17 × 1,048,576 = 17,825,792 bytes; clip_utf8 without a limit must cut it to
  // exactly kOutsideTextLimit bytes, ending in the mark.
  const std::string huge(17u << 20, 'x');
  const std::string out = base::clip_utf8(huge);
  EXPECT_EQ(out.size(), base::kOutsideTextLimit);
  EXPECT_TRUE(out.ends_with(base::kClipMark));
}

}  // namespace
