// application/x-www-form-urlencoded parsing and serialization as the URL
// Standard defines them.
#include <cstdint>

#include "core/url.hpp"
#include "core/url_host.hpp"

namespace core {
namespace {

// UTF-8 decode and re-encode: every ill-formed sequence becomes one U+FFFD
// per maximal subpart, as the Encoding Standard's decoder does, so decoded
// values are always valid UTF-8 (and safe to put into JSON).
std::string utf8_sanitize(std::string_view in) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) needed = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < needed; ++k, ++j) {
      auto c = j < in.size() ? static_cast<unsigned char>(in[j]) : 0;
      unsigned char lo = k == 0 ? lower : 0x80, hi = k == 0 ? upper : 0xBF;
      if (j >= in.size() || c < lo || c > hi) {
        ok = false;
        break;
      }
    }
    if (ok) out.append(in.substr(i, j - i));
    else out += replacement;
    i = j;
  }
  return out;
}

std::string decode_part(std::string_view part) {
  std::string plus_free(part);
  for (char& c : plus_free)
    if (c == '+') c = ' ';
  return utf8_sanitize(url_detail::percent_decode(plus_free));
}

void encode_part(std::string& out, std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c == ' ') {
      out += '+';
    } else if (c == '*' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
               (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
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
    auto sequence = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    if (!sequence.empty()) {
      auto eq = sequence.find('=');
      auto name = sequence.substr(0, eq);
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
    if (!out.empty()) out += '&';
    encode_part(out, name);
    out += '=';
    encode_part(out, value);
  }
  return out;
}

}  // namespace core
