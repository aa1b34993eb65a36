#pragma once
// URL parsing after the WHATWG URL Standard, for the program's own scheme and
// the service addresses, and application/x-www-form-urlencoded coding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace core {

struct Url {
  std::string scheme;                // lower-cased, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;   // serialized; case kept for non-special schemes
  std::optional<std::uint16_t> port;
  std::string path;                  // serialized path, still percent-encoded
  std::optional<std::string> query;  // without "?"
  std::optional<std::string> fragment;
  std::string href() const;          // the serialization
};

// The parser's failure text names what was wrong.
base::Result<Url> parse_url(std::string_view input);

using FormPairs = std::vector<std::pair<std::string, std::string>>;
FormPairs form_decode(std::string_view query);          // "+" is a space, %XX decoded
std::string form_encode(const FormPairs& pairs);        // space as "+", reserved as %XX

}  // namespace core
