#pragma once
// The settle rules of the money desk: the terminal's last approved record is
// read under the terminal lock, and the entries in doubt are judged against
// it by the journal's rules (journal/reconcile.hpp: codes and references,
// never the clock) and written back.
//
//   operation holds the slot ─► read_last ─► LastRecord (its code becomes
//                                             the next entry's predecessor)
//     settle(journal, last)        every entry in doubt, newest first; each
//                                  verdict is seen by the older entries
//                                  judged after it (a code taken is owned);
//                                  one journal write for all
//     settle(journal, last, id)    the same for one entry (after a payment or
//                                  refund that did not end clearly)
//   verdicts: ThisSale / Refunded ─► approved (recovered, awaits recording)
//             NoSale / NotRefunded ─► no_sale
//             Undecided           ─► stays in doubt with a note: the terminal
//                                    can no longer tell; the operator settles
//                                    it (MoneyDesk::resolve_doubt)
//
// Threads: called on the pool thread of the operation that holds the
// terminal slot; the journal guards itself.
#include <optional>
#include <string>

#include "journal/reconcile.hpp"
#include "journal/sale_journal.hpp"
#include "terminal/terminal_slot.hpp"
#include "terminal/transaction_result.hpp"

namespace money::settle {

// The terminal's last approved record, as the SDK gave it and as the rules
// read it.
struct LastRecord {
  bool read = false;    // the terminal answered (a record, or none)
  std::string problem;  // why it did not
  std::optional<terminal::TransactionResult> record;
  std::optional<journal::LastSale> sale;
  // The terminal connection it was read on: an empty record proves nothing
  // to an entry begun on another (journal/reconcile.hpp).
  std::string connection;

  // The code an entry begun now keeps as its predecessor ("" for none).
  std::string code() const { return journal::predecessor_of(sale); }
};

// With the slot held: GetLastApprovedTransactionStatus, on the slot's
// connection.
LastRecord read_last(terminal::TerminalSlot::Guard& slot);

// Judges the entries in doubt (only `only_id` when given) against `last`,
// newest first, and writes what changed in one journal call. The number of
// entries approved or closed; the journal's text when it could not be read
// or written (the caller stops before the terminal is asked).
base::Result<int> settle(journal::SaleJournal& journal, const LastRecord& last,
                         const std::string& only_id = {});

// Notes on an entry still in doubt why the terminal could not be asked.
[[nodiscard]] base::Status note_unread(journal::SaleJournal& journal, const std::string& id, const std::string& problem);

}  // namespace money::settle
