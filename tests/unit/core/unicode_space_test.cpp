// Trimming Unicode white space; bytes that are not UTF-8 are text, never space.
#include <gtest/gtest.h>

#include <string>

#include "core/unicode_space.hpp"

namespace {

TEST(UnicodeSpace, TrimsWhiteSpaceAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"ASCII space", " \t\r\nCOM3\v\f ", "COM3"},
      {"inner space kept", "  COM 3  ", "COM 3"},
      {"wider white space", "\xE3\x80\x80\xC2\xA0" "COM3\xE2\x80\xA9\xC2\x85", "COM3"},
      {"only white space", " \xE2\x80\x80\t", ""},
      {"empty", "", ""},
      {"zero-width space is no white space", "\xE2\x80\x8B" "COM3", "\xE2\x80\x8B" "COM3"},
      // Ill-formed bytes stop the trimming from either end.
      {"bad byte at the start", " \xFF COM3 ", "\xFF COM3"},
      {"cut sequence at the end", " COM3 \xE3\x80", "COM3 \xE3\x80"},
      {"lone continuation before space", "COM3\x80 ", "COM3\x80"},
      // An overlong form of a space decodes to nothing: it is kept.
      {"overlong space", "\xC0\xA0" "COM3\xE0\x80\xA0", "\xC0\xA0" "COM3\xE0\x80\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::trim_unicode_white_space(c.text), c.trimmed);
  }
}

}  // namespace
