#include "base/utf8.hpp"

#include <algorithm>

namespace base {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

// What a lead byte asks of the bytes after it: how many continuation bytes,
// and the range the first of them must fall in. The narrowed ranges are what
// rule out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF
// (F4); the rest take any continuation byte, 80–BF.
struct Lead {
  int continuations;
  unsigned char first_low;
  unsigned char first_high;
  char32_t bits;
};

constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xBF;

// Nothing for bytes that never lead: continuation bytes, C0, C1, F5–FF.
bool lead_of(unsigned char b, Lead& lead) {
  if (b >= 0xC2 && b <= 0xDF) {
    lead = {1, kContinuationLow, kContinuationHigh, b & 0x1Fu};
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead = {2, b == 0xE0 ? static_cast<unsigned char>(0xA0) : kContinuationLow,
            b == 0xED ? static_cast<unsigned char>(0x9F) : kContinuationHigh, b & 0x0Fu};
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead = {3, b == 0xF0 ? static_cast<unsigned char>(0x90) : kContinuationLow,
            b == 0xF4 ? static_cast<unsigned char>(0x8F) : kContinuationHigh, b & 0x07u};
  } else {
    return false;
  }
  return true;
}

}  // namespace

Utf8Unit decode_utf8_at(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1, true};
  Lead lead{};
  if (!lead_of(b0, lead)) return {kReplacementCharacter, 1, false};
  char32_t value = lead.bits;
  unsigned char low = lead.first_low, high = lead.first_high;
  std::size_t length = 1;
  for (int k = 0; k < lead.continuations; ++k, ++length) {
    if (at + length >= text.size()) return {kReplacementCharacter, length, false};
    const auto b = static_cast<unsigned char>(text[at + length]);
    if (b < low || b > high) return {kReplacementCharacter, length, false};
    value = (value << 6) | (b & 0x3Fu);
    low = kContinuationLow, high = kContinuationHigh;
  }
  return {value, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8_at(text, at);
    if (!unit.valid) return false;
    at += unit.length;
  }
  return true;
}

std::string utf8_sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Unit unit = decode_utf8_at(bytes, at);
    if (unit.valid) {
      out.append(bytes.substr(at, unit.length));
    } else {
      out.append(kReplacementUtf8);
    }
    at += unit.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > kMaxCodePoint || (c >= kFirstSurrogate && c <= kLastSurrogate)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace base

namespace base {

std::string clip_utf8(std::string_view text, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Unit unit = decode_utf8_at(text, at);
    const std::string_view piece = unit.valid ? text.substr(at, unit.length) : kReplacementUtf8;
    if (out.size() + piece.size() > max_bytes) {
      // Room for the mark: whole code points come off the end (out is valid UTF-8).
      while (!out.empty() && out.size() + kClipMark.size() > max_bytes) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
          out.pop_back();
        }
        if (!out.empty()) out.pop_back();
      }
      if (out.size() + kClipMark.size() <= max_bytes) out += kClipMark;
      return out;
    }
    out += piece;
    at += unit.length;
  }
  return out;
}

}  // namespace base
