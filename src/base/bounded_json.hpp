#pragma once
// JSON read from outside the program, with a bound on its nesting.
//
// Purpose: every JSON document that comes from outside (service answers, the
// page's arguments, the files the program keeps) is read here. Parsing a
// deeply nested document works, but copying, printing or destroying the
// value recurses once per level; a 200 KB answer of nested arrays is enough
// to exhaust the stack. No document of ours nests more than a handful of
// levels, so anything past kMaxJsonDepth is refused before a value exists.
//
// Flow: parse_bounded scans the text once for its deepest nesting (strings
// and their escapes skipped), refuses it past the bound, then parses it.
//
// Threading: pure functions, no state.
#include <cstddef>
#include <expected>
#include <string_view>

#include "base/json.hpp"

namespace base {

// Levels of arrays and objects a document may nest: [[1]] is two.
inline constexpr std::size_t kMaxJsonDepth = 64;

enum class JsonRefusal {
  Malformed,  // not one JSON value
  TooDeep,    // nested deeper than the bound
};

// The document as a value, or why it was refused. Nothing is thrown.
std::expected<Json, JsonRefusal> parse_bounded(std::string_view text,
                                               std::size_t max_depth = kMaxJsonDepth);

// The deepest nesting of arrays and objects in `text`, counted without
// parsing; stops counting once past `stop_after` (what parse_bounded needs).
std::size_t json_nesting_depth(std::string_view text, std::size_t stop_after);

}  // namespace base
