#pragma once
// The user reference as the card terminal holds it. The SDK's request has a
// single-byte field of 10 bytes; the terminal echoes those bytes in its
// records, and the shell reads them back as ISO-8859-1 (terminal/
// text_decoding.hpp). The payment hands the SDK sdk_reference_bytes, and the
// journal keeps and compares terminal_reference: the same bytes as the
// terminal's record reads them, so a reference like "CAFÉ-01" matches.
//
//   page's UTF-8 ─► sdk_reference_bytes ─► the SDK's field (10 bytes)
//                ─► terminal_reference  ─► Entry::terminal_reference,
//                                          compared with the last record's
//
// Threads: pure functions.
#include <cstddef>
#include <string>
#include <string_view>

namespace core {

inline constexpr std::size_t kSdkReferenceBytes = 10;

// Each character up to U+00FF as its one byte, any other (and each
// ill-formed subpart) as '?', cut at kSdkReferenceBytes.
std::string sdk_reference_bytes(std::string_view utf8);

// Those bytes read as the terminal's record is read: each byte its Latin-1
// code point (UTF-8), up to a NUL, white space trimmed from both ends.
std::string terminal_reference(std::string_view utf8);

}  // namespace core
