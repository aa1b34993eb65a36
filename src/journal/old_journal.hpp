#pragma once
// What can still be read from an earlier version's journal file
// (sales-journal.json) that does not parse as a whole: its open entries are
// money the operator must still see, so an unreadable file never hides them.
//
//   salvage(text)
//     the document parses ─► each item of "entries" on its own: read or not
//     it does not (cut short, a stray byte) ─► each complete {...} of the
//       "entries" list on its own; an object cut off counts as unread
//   ─► the open entries read (oldest first) and how many items were not read
//
// Threads: a pure function.
#include <string>
#include <vector>

#include "journal/entry.hpp"

namespace journal {

struct Salvaged {
  std::vector<Entry> open;  // asked or approved, in the file's order
  int unread = 0;           // items of the list that could not be read
};

Salvaged salvage(const std::string& text);

}  // namespace journal
