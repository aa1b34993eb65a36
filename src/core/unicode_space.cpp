#include "core/unicode_space.hpp"

#include "base/utf8.hpp"

namespace core {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string trim_unicode_white_space(std::string_view text) {
  // One pass: the kept text runs from the first unit that is not white space
  // to the end of the last one.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Unit unit = base::decode_utf8_at(text, at);
    if (!unit.valid || !is_unicode_white_space(unit.value)) {
      if (begin == text.size()) begin = at;
      end = at + unit.length;
    }
    at += unit.length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace core
