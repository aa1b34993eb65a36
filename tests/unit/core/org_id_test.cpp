// Which organisation values may travel in a header.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.hpp"

namespace {

// name only labels a failure; valid is the answer is_valid_org_id must give.
struct OrgCase {
  const char* name;
  std::string id;
  bool valid;
};

// Accepted: empty, ordinary text with accents, emoji or a no-break space, up to kMaxOrgIdBytes
// bytes. Refused: control characters, line and paragraph separators, invisible or
// direction-changing format characters, invalid UTF-8, a valid letter whose encoding contains byte
// 0x85, and anything one byte past the bound.
TEST(OrganisationId, RefusesWhatCouldBreakOrDisguiseAHeader) {
  const OrgCase cases[] = {
      {"plain", "org_demo", true},
      {"empty", "", true},
      {"accents and spaces", "Padaria São João 2", true},
      {"emoji", "org \xF0\x9F\x8D\x9E", true},
      {"no-break space", "org\xC2\xA0x", true},
      {"NUL", std::string("org\0x", 5), false},
      {"line feed", "org\nx", false},
      {"carriage return", "org\rx", false},
      {"tab", "org\tx", false},
      {"DEL", "org\x7Fx", false},
      {"C1 NEXT LINE U+0085", "org\xC2\x85x", false},
      {"C1 U+009F", "org\xC2\x9Fx", false},
      {"LINE SEPARATOR U+2028", "org\xE2\x80\xA8y", false},
      {"PARAGRAPH SEPARATOR U+2029", "org\xE2\x80\xA9y", false},
      {"the probe's value", "org\xC2\x85x\xE2\x80\xA8y", false},
      {"zero width space U+200B", "org\xE2\x80\x8Bx", false},
      {"right-to-left mark U+200F", "org\xE2\x80\x8Fx", false},
      {"right-to-left override U+202E", "org\xE2\x80\xAEx", false},
      {"first strong isolate U+2068", "org\xE2\x81\xA8x", false},
      {"byte order mark U+FEFF", "\xEF\xBB\xBForg", false},
      {"soft hyphen U+00AD", "org\xC2\xADx", false},
      {"interlinear anchor U+FFF9", "org\xEF\xBF\xB9x", false},
      {"invalid UTF-8", "org\xFFx", false},
      {"lone continuation byte", "org\x85x", false},
      // Valid UTF-8 whose second byte, 0x85, a Latin-1 reader of the
      // header takes for NEXT LINE.
      {"Å (C3 85)", "\xC3\x85rhus", false},
      {"the length bound", std::string(core::kMaxOrgIdBytes, 'o'), true},
      {"past the length bound", std::string(core::kMaxOrgIdBytes + 1, 'o'), false},
  };
  // The length bound counts bytes, since each case builds the string from single-byte characters.
  for (const auto& c : cases) {
    EXPECT_EQ(core::is_valid_org_id(c.id), c.valid) << c.name;
  }
}

}  // namespace
