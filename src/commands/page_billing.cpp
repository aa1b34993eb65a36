#include "commands/page_billing.hpp"

#include <string>

#include "base/utf8.hpp"
#include "commands/command_texts.hpp"

namespace commands {
namespace {

constexpr std::string_view kChargesPrefix = "/charges/";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '~' || c == '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An escape the id may carry: a printable ASCII character that has no
// plain spelling in a segment and that no server reads as a path's
// structure (a separator, a dot, a parameter, another escape, a space).
int upper_hex_value(char c) {
  if (c >= 'a' && c <= 'f') return -1;  // the one spelling is upper case
  return hex_value(c);
}

bool allowed_escape(int c) {
  if (c >= 0x80) return true;  // a byte of UTF-8, checked whole below
  if (c < 0x20 || c == 0x7F) return false;
  if (unreserved(static_cast<unsigned char>(c))) return false;  // a second spelling of a plain one
  return c != '/' && c != '\\' && c != ';' && c != '%';
}

// The id a segment names holds no C1 control (U+0080 to U+009F).
bool has_c1(std::string_view decoded) {
  for (std::size_t at = 0; at + 1 < decoded.size(); ++at)
    if (static_cast<unsigned char>(decoded[at]) == 0xC2 &&
        static_cast<unsigned char>(decoded[at + 1]) < 0xA0)
      return true;
  return false;
}

bool charge_segment_ok(std::string_view segment) {
  if (segment.empty() || segment.back() == '.') return false;
  std::string decoded;
  for (std::size_t at = 0; at < segment.size();) {
    const auto c = static_cast<unsigned char>(segment[at]);
    if (c == '%') {
      if (segment.size() - at < 3) return false;
      const int high = upper_hex_value(segment[at + 1]);
      const int low = upper_hex_value(segment[at + 2]);
      if (high < 0 || low < 0 || !allowed_escape(high * 16 + low)) return false;
      decoded += static_cast<char>(high * 16 + low);
      at += 3;
      continue;
    }
    if (!unreserved(c)) return false;
    decoded += static_cast<char>(c);
    ++at;
  }
  // A space only inside the id (a service that trims would read another
  // one), and bytes outside ASCII only as whole, shortest-form UTF-8 (never
  // an overlong "/"), as the shell's one name of a charge spells them.
  if (decoded.front() == ' ' || decoded.back() == ' ') return false;
  return base::is_valid_utf8(decoded) && !has_c1(decoded);
}

}  // namespace

base::Status check_page_billing_call(std::string_view method, std::string_view path, bool has_body) {
  const bool allowed = method == "GET" && !has_body && path.starts_with(kChargesPrefix) &&
                       charge_segment_ok(path.substr(kChargesPrefix.size()));
  if (!allowed) return base::fail(Translated{kNotAPageBillingCall});
  return {};
}

}  // namespace commands
