/*
 * Turns page UTF-8 into the terminal's single-byte reference and back: one byte per code point,
 * Latin-1 or '?', then re-read as UTF-8, cut at NUL and trimmed.
 */
#include "core/sdk_reference.hpp"

#include "base/utf8.hpp"
#include "core/unicode_space.hpp"

namespace core {

std::string sdk_reference_bytes(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size() && out.size() < kSdkReferenceBytes;) {
    const base::Utf8Unit unit = base::decode_utf8_at(utf8, at);
    at += unit.length;
    // One output byte per decoded unit: "CAFÉ" (five UTF-8 bytes) gives four bytes, with É as
    // 0xC9.
    out += unit.valid && unit.value <= 0xFF ? static_cast<char>(unit.value) : '?';
  }
  return out;
}

std::string terminal_reference(std::string_view utf8) {
  std::string bytes = sdk_reference_bytes(utf8);
  if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  std::string read;
  for (char ch : bytes) base::append_utf8(read, static_cast<unsigned char>(ch));
  return trim_unicode_white_space(read);
}

}  // namespace core
