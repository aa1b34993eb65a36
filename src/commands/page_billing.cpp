#include "commands/page_billing.hpp"

#include <string>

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
bool allowed_escape(int c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  if (unreserved(static_cast<unsigned char>(c))) return false;  // a second spelling of a plain one
  return c != '/' && c != '\\' && c != ';' && c != '%';
}

bool charge_segment_ok(std::string_view segment) {
  if (segment.empty() || segment.back() == '.') return false;
  for (std::size_t at = 0; at < segment.size();) {
    const auto c = static_cast<unsigned char>(segment[at]);
    if (c == '%') {
      if (segment.size() - at < 3) return false;
      const int high = hex_value(segment[at + 1]);
      const int low = hex_value(segment[at + 2]);
      if (high < 0 || low < 0 || !allowed_escape(high * 16 + low)) return false;
      at += 3;
      continue;
    }
    if (!unreserved(c)) return false;
    ++at;
  }
  return true;
}

}  // namespace

base::Status check_page_billing_call(std::string_view method, std::string_view path, bool has_body) {
  const bool allowed = method == "GET" && !has_body && path.starts_with(kChargesPrefix) &&
                       charge_segment_ok(path.substr(kChargesPrefix.size()));
  if (!allowed) return base::fail(Translated{kNotAPageBillingCall});
  return {};
}

}  // namespace commands
