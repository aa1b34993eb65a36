/*
 * Normalises charge ids into one percent-encoded path segment and builds billing paths from that
 * form. Each valid escape is decoded once, then every byte outside the unreserved set is
 * re-encoded. checked_charge_id does the same round trip but refuses an empty or overlong decoded
 * id.
 */
#include "session/charge_path.hpp"

#include "session/session_texts.hpp"

namespace session {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The escape %XX starting at `at`, or -1 when there is none.
int escape_at(std::string_view id, std::size_t at) {
  // A '%' closer than three characters to the end, as in "ab%4", is copied as a plain byte.
  if (id[at] != '%' || id.size() - at < 3) return -1;
  const int high = hex_value(id[at + 1]);
  const int low = hex_value(id[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The id as the service decodes it: each valid escape once, the rest as is.
std::string decoded(std::string_view id) {
  std::string bytes;
  bytes.reserve(id.size());
  for (std::size_t at = 0; at < id.size();) {
    const int escaped = escape_at(id, at);
    if (escaped >= 0) {
      // There is only one pass, so "%2541" decodes to "%41", which is then re-encoded as "%2541".
      bytes += static_cast<char>(escaped);
      at += 3;
    } else {
      bytes += id[at++];
    }
  }
  return bytes;
}

std::string encoded(std::string_view bytes) {
  std::string segment;
  segment.reserve(bytes.size());
  bool dots_only = true;
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    dots_only = dots_only && c == '.';
    if (unreserved(c)) {
      segment += byte;
    } else {
      segment += '%';
      segment += kHex[c >> 4];
      segment += kHex[c & 15];
    }
  }
  // A segment of dots only would read as "." or ".." in a path, so each dot is escaped. Dots in
  // any other segment stay bare.
  if (dots_only) {
    segment.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) segment += "%2E";
  }
  return segment;
}

}  // namespace

std::string normal_charge_id(std::string_view id) { return encoded(decoded(id)); }

base::Result<std::string> checked_charge_id(std::string_view id) {
  const std::string bytes = decoded(id);
  if (bytes.empty() || bytes.size() > kLongestChargeId)
    return base::fail(core::tr(texts::kChargeIdRefused));
  return encoded(bytes);
}

std::string charge_path(const std::string& id, const std::string& rest) {
  return "/charges/" + normal_charge_id(id) + rest;
}

}  // namespace session
