#pragma once
// Trimming of Unicode white space (the White_Space property) from UTF-8 text.
#include <string>
#include <string_view>

namespace core {

bool is_unicode_white_space(char32_t c);

// The text without leading and trailing white space. Bytes that are not
// valid UTF-8 (base/utf8.hpp's rule) count as ordinary characters and stop
// the trimming.
std::string trim_unicode_white_space(std::string_view text);

}  // namespace core
