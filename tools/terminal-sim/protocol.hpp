#pragma once
// Wire format spoken over the serial line between the SDK stand-in and the
// simulated terminal. Nothing here is part of the shipped program.
//
//   SDK                                          terminal
//   HELO (app, version) ───────────────────────▶
//                       ◀─────────────────────── RSLT code 0 (terminal_serial)
//   PAY  (type, installment_type, installments,
//         amount, user_reference) ─────────────▶
//                       ◀─────────────────────── ACK                (ack wait)
//                       ◀─────────────────────── CARD  card read    (card wait)
//                       ◀─────────────────────── RSLT code + fields (result wait)
//   LAST ──────────────────────────────────────▶ ◀── RSLT           (result wait)
//   RFND ──────────────────────────────────────▶ ◀── ACK ◀── RSLT
//
// A RSLT frame may come at any stage and ends the exchange (for example
// "not ready" instead of ACK). Every frame is a 40-byte ASCII header and
// `length` body bytes:
//
//   "TRVS" type[4] seq[8, hex] code[8, signed decimal] length[8, decimal] 6 spaces "\r\n"
//
// The body is "key=value\n" lines; values are ISO-8859-1 bytes without '\n'.
// Answers carry the seq of the request they answer, so a late answer to an
// abandoned request is recognised and skipped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace simproto {

inline constexpr std::size_t kHeaderSize = 40;
inline constexpr std::uint32_t kMaxBody = 8192;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Header {
  std::string type;
  std::uint32_t seq = 0;
  std::int32_t code = 0;
  std::uint32_t length = 0;
};

struct Frame {
  Header header;
  Fields fields;
};

inline std::string encode_body(const Fields& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    body += key;
    body += '=';
    for (char c : value) body += (c == '\n' || c == '\r') ? ' ' : c;
    body += '\n';
  }
  return body;
}

inline Fields parse_body(std::string_view body) {
  Fields fields;
  while (!body.empty()) {
    auto end = body.find('\n');
    auto line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    fields.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  return fields;
}

inline std::string field(const Fields& fields, std::string_view key) {
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return {};
}

// `type` is padded or cut to 4 characters.
inline std::string encode_frame(std::string_view type, std::uint32_t seq, std::int32_t code,
                                const Fields& fields) {
  std::string body = encode_body(fields);
  char head[kHeaderSize + 1];
  char kind[5] = "    ";
  std::memcpy(kind, type.data(), type.size() < 4 ? type.size() : 4);
  std::snprintf(head, sizeof head, "TRVS%4s%08X%8d%08u      \r\n", kind,
                static_cast<unsigned>(seq), static_cast<int>(code),
                static_cast<unsigned>(body.size()));
  return std::string(head, kHeaderSize) + body;
}

inline std::optional<std::uint32_t> parse_number(std::string_view text, int base) {
  std::string copy(text);
  std::size_t start = copy.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(copy.c_str() + start, &end, base);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

inline std::optional<Header> parse_header(const unsigned char* bytes) {
  std::string_view head(reinterpret_cast<const char*>(bytes), kHeaderSize);
  if (head.substr(0, 4) != "TRVS" || head.substr(38, 2) != "\r\n") return std::nullopt;
  auto seq = parse_number(head.substr(8, 8), 16);
  auto code = parse_number(head.substr(16, 8), 10);
  auto length = parse_number(head.substr(24, 8), 10);
  if (!seq || !code || !length || *length > kMaxBody) return std::nullopt;
  std::string type(head.substr(4, 4));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return Header{type, *seq, static_cast<std::int32_t>(*code), *length};
}

}  // namespace simproto
