// UTF-8 decoding: the Encoding Standard's cases, each ill-formed maximal
// subpart becoming one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace {

const std::string R(base::kReplacementUtf8);

struct SanitizeCase {
  const char* name;
  std::string bytes;
  std::string text;  // what utf8_sanitize makes of them
};

TEST(Utf8, ReplacesEachMaximalSubpartOnce) {
  const SanitizeCase cases[] = {
      // Well-formed, at the edges of each length.
      {"empty", "", ""},
      {"ASCII and NUL", std::string("a\0~\x7F", 4), std::string("a\0~\x7F", 4)},
      {"two bytes", "\xC2\x80 \xC3\xA9 \xDF\xBF", "\xC2\x80 \xC3\xA9 \xDF\xBF"},
      {"three bytes", "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",
       "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF"},
      {"four bytes", "\xF0\x90\x80\x80 \xF0\x9F\x92\xB3 \xF4\x8F\xBF\xBF",
       "\xF0\x90\x80\x80 \xF0\x9F\x92\xB3 \xF4\x8F\xBF\xBF"},
      {"U+FFFD itself", R, R},
      // Overlong forms: C0 and C1 never lead; E0 and F0 refuse the low
      // second bytes, so each byte stands alone.
      {"overlong two bytes", "\xC0\xAF", R + R},
      {"overlong C1", "\xC1\xBF", R + R},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R},
      {"overlong three bytes, highest", "\xE0\x9F\xBF", R + R + R},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R + R + R + R},
      {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF", R + R + R + R},
      // Surrogates: ED takes only 80-9F after it.
      {"high surrogate", "\xED\xA0\x80", R + R + R},
      {"low surrogate", "\xED\xBF\xBF", R + R + R},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB2\xB3", R + R + R + R + R + R},
      // Past U+10FFFF: F4 takes only 80-8F; F5-FF never lead.
      {"U+110000", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 lead", "\xF5\x80\x80\x80", R + R + R + R},
      {"F7 lead", "\xF7\xBF\xBF\xBF", R + R + R + R},
      {"old five-byte form", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
      {"FE and FF", "\xFE\xFF", R + R},
      // Truncated sequences: the lead with the continuations that fit is one
      // subpart, wherever it is cut off.
      {"two bytes cut", "\xC3", R},
      {"three bytes cut after one", "\xE2", R},
      {"three bytes cut after two", "\xE2\x82", R},
      {"four bytes cut after three", "\xF0\x9F\x92", R},
      {"cut before ASCII", "\xF0\x9F\x92" "A", R + "A"},
      {"cut before a lead", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"cut by a bad byte", "\xE2\x28\xA1", R + "(" + R},
      {"three cut subparts", "\xF1\x80\x80\xE1\x80\xC2" "A", R + R + R + "A"},
      {"cut at the end of valid text", "v\xC3\xA9\xE2\x82", "v\xC3\xA9" + R},
      // Continuation bytes without a lead: one replacement each.
      {"lone continuation", "\x80", R},
      {"lone continuations", "\x80\xBF", R + R},
      {"continuation after a full sequence", "\xC3\xA9\xA9", "\xC3\xA9" + R},
      {"between ASCII", "a\xFF" "b\x80" "c", "a" + R + "b" + R + "c"},
      {"Latin-1 text", "caf\xE9", "caf" + R},
  };
  for (const SanitizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::utf8_sanitize(c.bytes), c.text);
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(Utf8, DecodesCodePointsAndSubparts) {
  struct Case {
    std::string bytes;
    std::size_t at;
    char32_t value;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", 0, U'A', 1, true},
      {"\xC2\x80", 0, 0x80, 2, true},
      {"\xDF\xBF", 0, 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0, 0x800, 3, true},
      {"\xEF\xBF\xBF", 0, 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0, 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4, true},
      {"x\xE3\x80\x80y", 1, 0x3000, 3, true},
      {"\xE2\x82" "A", 0, base::kReplacementCharacter, 2, false},
      {"\xF0\x9F\x92", 0, base::kReplacementCharacter, 3, false},
      {"\xED\xA0\x80", 0, base::kReplacementCharacter, 1, false},
      {"\x80", 0, base::kReplacementCharacter, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::utf8_sanitize(c.bytes));
    const base::Utf8Unit unit = base::decode_utf8_at(c.bytes, c.at);
    EXPECT_EQ(unit.value, c.value);
    EXPECT_EQ(unit.length, c.length);
    EXPECT_EQ(unit.valid, c.valid);
  }
}

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, R},
      {0xDFFF, R},
      {0x110000, R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    std::string out = "<";
    base::append_utf8(out, c.c);
    EXPECT_EQ(out, "<" + c.bytes);
  }
}

}  // namespace
