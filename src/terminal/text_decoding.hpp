#pragma once
// Byte texts from outside code (the SDK, device names) turned into UTF-8.
#include <string>
#include <string_view>

namespace terminal {

// Valid UTF-8 is kept; each invalid sequence becomes U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// Each byte read as one ISO-8859-1 character.
std::string latin1_to_utf8(std::string_view bytes);

// White space as Unicode defines it removed from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

// A NUL-padded single-byte SDK field: the bytes up to the first NUL (all of
// them without one), as ISO-8859-1, trimmed.
std::string decode_sdk_text(std::string_view field);

}  // namespace terminal
