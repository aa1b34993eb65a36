/*
 * Parses and serializes URL hosts. A bracketed input goes through parse_ipv6 and then
 * serialize_ipv6. An opaque host is checked for forbidden bytes and has its controls
 * percent-encoded. Any other host is percent-decoded, lower-cased and refused if it holds a
 * non-ASCII or forbidden byte; it goes to parse_ipv4 when its last dot-separated label looks
 * numeric. The percent-encode sets are byte predicates built on one another (C0 control under
 * query, query under path, path under userinfo) and handed by pointer to percent_encode_into.
 * Every helper is stateless, and a failure comes back as an error Result whose text starts
 * "invalid URL: ".
 */
#include "core/url_host.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace core::url_detail {
namespace {

// Accepts ASCII hex digits in either case; hex_value relies on this having been checked first.
bool is_hex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Has no error case: any byte that is neither a digit nor a lower-case letter is treated as
// upper-case, so callers must call is_hex first.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// These are the bytes an opaque host may never hold; '%' is allowed here so that its escapes pass
// through unchanged.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// A domain is checked after percent-decoding, so it also refuses '%', all C0 controls and DEL on
// top of the host set.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Every parse failure in this file goes through here, so all error texts share the same prefix.
std::unexpected<std::string> invalid(std::string_view why) {
  return base::fail("invalid URL: " + std::string(why));
}

// One part of a legacy IPv4 address: decimal, 0x hex or 0 octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  // An empty part such as the middle of "1..2" is not a number, which lets both callers reject it.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare prefix counts as zero: "0x" parses to 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (unsigned char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (c >= '0' && c <= '9' && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Once the value passes 2^40 it can no longer fit, and parse_ipv4's range check will refuse it
    // anyway. Returning early keeps long digit strings from overflowing 64 bits.
    if (value > 0xFFFFFFFFull * 256) return value;  // already too large; stop growing
  }
  return value;
}

// Always returns at least one part. "" gives [""], "a." gives ["a", ""] and "a..b" gives ["a", "",
// "b"], with empty parts kept for the callers to judge.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    // A count of npos makes substr take the rest of the string for the last part.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  // An all-decimal label counts even when it is too large to parse, so "999999999999" is still
  // sent to parse_ipv4, where it fails as out of range.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

base::Result<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is allowed: "1.2.3.4." has four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return invalid("bad IPv4 address");
    numbers.push_back(*n);
  }
  // Every part but the last must fit in a byte; the last part fills all the bytes that remain.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return invalid("IPv4 address part out of range");
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  // Part i fills byte 3 - i counted from the lowest byte, and the last part is added at the
  // bottom.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Fills eight 16-bit pieces left to right. compress records the piece index where "::" stood, and
// the pieces read after it are moved to the end at the close. An embedded dotted IPv4 tail fills
// two pieces.
base::Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int index = 0;
  int compress = -1;
  std::size_t p = 0;
  // Returns -1 past the end so that every look-ahead can be compared without a bounds check.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? (unsigned char)in[i] : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid("bad IPv6 address");
    p += 2;
    // A leading "::" leaves piece 0 zero and marks compression at index 1.
    compress = ++index;
  }
  while (at(p) != -1) {
    if (index == 8) return invalid("bad IPv6 address");
    if (at(p) == ':') {
      // A second "::" is refused, since only one run may be compressed.
      if (compress != -1) return invalid("bad IPv6 address");
      ++p;
      compress = ++index;
      continue;
    }
    int value = 0, length = 0;
    // At most four hex digits per piece; a fifth digit is caught below as an unexpected character.
    while (length < 4 && at(p) != -1 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return invalid("bad IPv6 address");
      // Rewinds over the hex digits just read, because they were really the first decimal number
      // of an IPv4 tail. The tail needs two free pieces, so index must be at most 6.
      p -= length;
      if (index > 6) return invalid("bad IPv6 address");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return invalid("bad IPv6 address");
        }
        if (at(p) < '0' || at(p) > '9') return invalid("bad IPv6 address");
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return invalid("bad IPv6 address");
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return invalid("bad IPv6 address");
          ++p;
        }
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++index;
      }
      if (numbers_seen != 4) return invalid("bad IPv6 address");
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", is refused.
      if (at(p) == -1) return invalid("bad IPv6 address");
    } else if (at(p) != -1) {
      return invalid("bad IPv6 address");
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after the "::" to the end of the array, last first. For "1::2", index is 2
    // and compress is 1; one swap moves pieces[1] to pieces[7], giving 1,0,0,0,0,0,0,2.
    int swaps = index - compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(pieces[index], pieces[compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    // Without "::", exactly eight pieces must have been read.
    return invalid("bad IPv6 address");
  }
  return pieces;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // For the pieces 1,0,0,2,0,0,0,3, the run at 4 (length 3) beats the run at 1 (length 2),
    // giving "[1:0:0:2::3]".
    if (j - i > best_len) { best = i; best_len = j - i; }
    i = j;
  }
  static const char* digits = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A run at the start needs both colons; elsewhere the colon after the previous piece
      // supplies the first one.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    // Lower-case hex without leading zeros, and at least one digit, so a zero piece prints as "0".
    for (unsigned v = pieces[i]; ; v >>= 4) {
      hex.insert(hex.begin(), digits[v & 0xF]);
      if (v < 16) break;
    }
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}

}  // namespace

// Everything outside printable ASCII is in the set, so bytes from 0x7F upward are always encoded.
bool in_c0_control_set(unsigned char c) { return c <= 0x1F || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  // The range '[' to '^' covers '[', '\\', ']' and '^'.
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}

void percent_encode_into(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
  static const char* digits = "0123456789ABCDEF";
  // The escape uses upper-case hex: 0x0A becomes "%0A".
  if (!in_set(c)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 0xF];
}

// An escape is decoded only when two hex digits follow, so "%41" gives "A" while "%4" or "%zz" is
// copied unchanged.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    unsigned char c = input[i];
    if (c == '%' && i + 2 < input.size() && is_hex(input[i + 1]) && is_hex(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A non-special host must be percent-decoded first, so that an escape cannot hide a forbidden byte
// or hide digits from the IPv4 test.
base::Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // The brackets are stripped before parsing, and serialize_ipv6 puts them back.
    if (input.back() != ']') return invalid("unclosed IPv6 address");
    auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
    if (!pieces) return base::fail(pieces.error());
    return serialize_ipv6(*pieces);
  }
  if (is_opaque) {
    std::string out;
    for (unsigned char c : input) {
      if (is_forbidden_host(c)) return invalid("forbidden character in host");
      // Only C0 controls and bytes above 0x7E are escaped; existing escapes are kept as they are.
      percent_encode_into(out, c, in_c0_control_set);
    }
    return out;
  }
  std::string domain = percent_decode(input);
  std::string ascii;
  for (unsigned char c : domain) {
    // Bytes from 0x80 up, whether raw or produced by decoding, are refused because there is no
    // domain-to-ASCII step.
    if (c >= 0x80) return invalid("international domain names are not supported");
    if (is_forbidden_domain(c)) return invalid("forbidden character in host");
    ascii += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // Checked after decoding, so a host of escapes alone must decode to at least one byte.
  if (ascii.empty()) return invalid("empty host");
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return ascii;
}

}  // namespace core::url_detail
