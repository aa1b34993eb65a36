#pragma once
// Byte texts from outside code (the SDK, device names) turned into UTF-8.
// UTF-8 itself is read by base/utf8.hpp and white space is trimmed by
// core/unicode_space.hpp; this file names what the terminal code asks of them
// and holds the one decoding that is not UTF-8: the SDK's single-byte fields.
#include <string>
#include <string_view>

namespace terminal {

// Valid UTF-8 is kept; each maximal subpart of an invalid sequence becomes
// one U+FFFD (base::utf8_sanitize).
std::string utf8_with_replacement(std::string_view bytes);

// Each byte read as one ISO-8859-1 character.
std::string latin1_to_utf8(std::string_view bytes);

// White space as Unicode defines it removed from both ends of UTF-8 text
// (core::trim_unicode_white_space).
std::string trim_unicode_space(std::string_view text);

// A NUL-padded single-byte SDK field: the bytes up to the first NUL (all of
// them without one), as ISO-8859-1, trimmed.
std::string decode_sdk_text(std::string_view field);

}  // namespace terminal
