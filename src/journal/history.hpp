#pragma once
// What the settle's verdicts (journal/reconcile.hpp) ask of the journal:
// keyed look-ups, each answering or failing. SaleJournal answers them by
// index; ListHistory (reconcile.hpp) answers them from a list of entries for
// the rule tables. "Before" and "after" are the journal's own order (the
// order of begin), never the clock.
//
// Threads: as the implementation (SaleJournal: any thread).
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "journal/entry.hpp"

namespace journal {

class History {
 public:
  virtual ~History() = default;
  // The entry other than `except_id` that owns `code` as its sale (a copy).
  virtual base::Result<std::optional<Entry>> owner_of(const std::string& code,
                                                      const std::string& except_id) const = 0;
  // An entry before `attempt_id` kept `code` as its predecessor.
  virtual base::Result<bool> kept_before(const std::string& attempt_id,
                                         const std::string& code) const = 0;
  // An entry after `attempt_id` kept a predecessor other than `code`.
  virtual base::Result<bool> later_kept_other(const std::string& attempt_id,
                                              const std::string& code) const = 0;
  // The entries whose transaction code is `code` and the refunds of the sale
  // of that code, oldest first.
  virtual base::Result<std::vector<Entry>> with_code(const std::string& code) const = 0;
};

}  // namespace journal
