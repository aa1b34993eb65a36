#pragma once
// What a test reads from the journal: the value a read answered, or the
// test fails right there with the read's error (an exception GoogleTest
// reports against the running test) instead of reading an empty answer.
//
// Header only; any thread.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/result.hpp"
#include "journal/sale_journal.hpp"

// The value of a journal read that must have worked.
template <class T>
T read_ok(base::Result<T> read) {
  if (!read) throw std::runtime_error("journal read failed: " + read.error());
  return std::move(*read);
}

// The entry a find or latest must have found.
inline journal::Entry found(base::Result<std::optional<journal::Entry>> read) {
  auto entry = read_ok(std::move(read));
  if (!entry) throw std::runtime_error("no such journal entry");
  return std::move(*entry);
}
