#include "session/charge_path.hpp"

#include <string_view>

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
  if (id[at] != '%' || id.size() - at < 3) return -1;
  const int high = hex_value(id[at + 1]);
  const int low = hex_value(id[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

std::string charge_path(const std::string& id, const std::string& rest) {
  std::string segment;
  std::size_t dots = 0;
  bool dots_only = true;
  for (std::size_t at = 0; at < id.size();) {
    const int escaped = escape_at(id, at);
    if (escaped >= 0) {
      segment.append(id, at, 3);
      dots_only = dots_only && escaped == '.';
      ++dots;
      at += 3;
      continue;
    }
    const auto c = static_cast<unsigned char>(id[at++]);
    dots_only = dots_only && c == '.';
    ++dots;
    if (unreserved(c)) {
      segment += static_cast<char>(c);
    } else {
      segment += '%';
      segment += kHex[c >> 4];
      segment += kHex[c & 15];
    }
  }
  if (dots_only) {
    segment.clear();
    for (std::size_t i = 0; i < dots; ++i) segment += "%2E";
  }
  return "/charges/" + segment + rest;
}

}  // namespace session
