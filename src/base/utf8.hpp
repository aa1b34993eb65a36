#pragma once
// UTF-8 decoding, the one place that reads bytes as UTF-8.
//
// Purpose: texts reach this program as bytes from outside code (the SDK, the
// serial ports, the network, percent-decoded addresses). Every reader turns
// them into valid UTF-8 here, with one rule for bytes that are not: the
// WHATWG Encoding Standard's UTF-8 decoder, which replaces each maximal
// subpart of an ill-formed sequence with one U+FFFD. A maximal subpart is the
// longest start of a sequence that could still have become well-formed: a
// lead byte with the continuation bytes that fit it, or one lone byte.
//   "\xE2\x82" + "A"  -> U+FFFD "A"     (truncated three-byte sequence)
//   "\xC0\xAF"        -> U+FFFD U+FFFD  (C0 never leads: overlong)
//   "\xED\xA0\x80"    -> 3 × U+FFFD     (a surrogate's bytes: ED takes only 80–9F)
//
// Flow: decode_utf8_at reads one code point (or one ill-formed subpart) at a
// position; a caller steps through a text with it (trimming, classifying).
// utf8_sanitize and is_valid_utf8 are the whole-text forms; clip_utf8 also
// bounds a text from outside before it is stored or shown.
//
// Threading: pure functions, no state.
#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// What decode_utf8_at read: a code point and its bytes, or an ill-formed
// subpart (value U+FFFD, valid false, length 1 to 3).
struct Utf8Unit {
  char32_t value;
  std::size_t length;
  bool valid;
};

// The unit starting at byte `at`, which must be before the end of `text`.
Utf8Unit decode_utf8_at(std::string_view text, std::size_t at);

// True when every byte belongs to a well-formed sequence.
bool is_valid_utf8(std::string_view text);

// The text with each maximal subpart of an ill-formed sequence replaced by
// U+FFFD; valid UTF-8 comes back unchanged.
std::string utf8_sanitize(std::string_view bytes);

// Appends the UTF-8 form of `c` (a scalar value; anything else appends U+FFFD).
void append_utf8(std::string& out, char32_t c);

// What one error or note text from outside (a service's error, a refusal's
// detail) may take once stored or shown: far above any real message, small
// enough for a screen, a log line and a journal entry.
inline constexpr std::size_t kOutsideTextLimit = 1024;
inline constexpr std::string_view kClipMark = "\xE2\x80\xA6";  // "…"

// The text made valid UTF-8 (utf8_sanitize) and, when longer than
// `max_bytes`, cut at a code point boundary and ended with "…", all of it
// within `max_bytes` bytes.
std::string clip_utf8(std::string_view text, std::size_t max_bytes = kOutsideTextLimit);

}  // namespace base
