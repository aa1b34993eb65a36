// application/x-www-form-urlencoded parsing and serialization as the URL
// Standard defines them.
#include <cstdint>

#include "base/utf8.hpp"
#include "core/url.hpp"
#include "core/url_host.hpp"

namespace core {
namespace {

// Plus signs turn into spaces before percent-decoding, so an encoded "%2B" still comes out as a
// literal '+' and not a space.
std::string decode_part(std::string_view part) {
  std::string plus_free(part);
  for (char& c : plus_free)
    if (c == '+') c = ' ';
  // Decoded values are always valid UTF-8 (and safe to put into JSON).
  return base::utf8_sanitize(url_detail::percent_decode(plus_free));
}

void encode_part(std::string& out, std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  for (unsigned char c : s) {
    // Only the space, ASCII letters and digits, and * - . _ are written as they are; every other
    // byte is percent-encoded, each byte of a multi-byte UTF-8 character on its own.
    if (c == ' ') {
      out += '+';
    } else if (c == '*' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
               (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble first, then low: the byte 0xC3 gives "%C3".
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
}

}  // namespace

FormPairs form_decode(std::string_view query) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    // A count of npos takes the rest of the input, so the last sequence runs to the end when there
    // is no further '&'.
    auto sequence = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    // An empty sequence, as in "a=1&&b=2" or a trailing '&', adds no pair.
    if (!sequence.empty()) {
      auto eq = sequence.find('=');
      auto name = sequence.substr(0, eq);
      // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c"; without '=', the
      // whole sequence is the name and the value is empty.
      auto value = eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
      pairs.emplace_back(decode_part(name), decode_part(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return pairs;
}

std::string form_encode(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair gets an '=', even with an empty value, so decoding "a" and encoding it again
    // gives "a=".
    if (!out.empty()) out += '&';
    encode_part(out, name);
    out += '=';
    encode_part(out, value);
  }
  return out;
}

}  // namespace core
