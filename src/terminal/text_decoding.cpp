/*
 * Converts byte texts from the SDK and devices to UTF-8, reading the SDK's fields as Latin-1.
 */
#include "terminal/text_decoding.hpp"

#include "base/utf8.hpp"
#include "core/unicode_space.hpp"

namespace terminal {

std::string utf8_with_replacement(std::string_view bytes) { return base::utf8_sanitize(bytes); }

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  // Each Latin-1 byte becomes at most two UTF-8 bytes.
  out.reserve(bytes.size() * 2);
  // The cast keeps bytes from 0x80 upward positive.
  for (char ch : bytes) base::append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string trim_unicode_space(std::string_view text) { return core::trim_unicode_white_space(text); }

std::string decode_sdk_text(std::string_view field) {
  const std::size_t nul = field.find('\0');
  if (nul != std::string_view::npos) field = field.substr(0, nul);
  // For example, the byte 0xE9 becomes "é".
  return trim_unicode_space(latin1_to_utf8(field));
}

}  // namespace terminal
