#pragma once
// The money path, owned by the shell: every sale and refund on the card
// terminal goes through here, so that no card is charged twice and no sale
// the terminal made is left unrecorded, whatever the page does or whenever
// the program stops. Only the journal's entries are recorded in billing.
//
//   pay(charge)       (desk_payment.cpp) one operation at a time (a second
//                     charge is refused, the same charge joins the running one)
//     journal_stop(): an unreadable old journal or a damaged database, not
//       acknowledged ─► refuse, ask nothing (a passing problem stops nothing
//       here: the reads and begin below try the database again)
//     journal: approved or recorded already? ─► answer it, charge nothing
//     lock slot ─► connect ─► read the terminal's last record L
//       settle: every entry in doubt, newest first, against L
//               (desk_settle.hpp; one journal write)
//       this charge's earlier attempt ─► now approved: answer it
//                                     ─► still in doubt: refuse (operator)
//     journal.begin with predecessor = L's code (on disk before the SDK)
//     SimplePaymentTransaction ─► approved / declined: journal it
//                              ─► anything else: read L again and judge
//   refund(charge, code)  (desk_refund.cpp) the same road: the code must be
//                     this charge's sale (the journal's owner of the code, or
//                     the charge as billing returns it to the shell) before
//                     the terminal is asked; the refund is journaled with the
//                     sale as its predecessor just before CancelTransaction
//   record(charge)    (desk_outbox.cpp) POST /charges/{id}/complete or
//                     /refund-external with the journal's code
//                     ─► journal recorded │ failure: retried with backoff
//   record_due()      the outbox: every approved entry not yet recorded
//   reconcile_open()  at start and on "Record now": the settle above alone
//   status()          (desk_status.cpp) the running operation, the counts,
//                     the open entries and the journal's problem; also
//                     journal_stop(), what stops the money before it starts
//   today()           (desk_day.cpp) the operator's view of a day: its
//                     operations and totals (the day report)
//   resolve_doubt(), acknowledge_journal_problem()
//                     (desk_today.cpp) the way out of a doubt the terminal
//                     can no longer decide: a sale "charged" (the receipt's
//                     code, checked against the journal and the terminal's
//                     last record) or not; a refund "made" (recorded as
//                     refunded) or "not made" (the sale can be refunded again)
//   cancel(charge)    only the operation of that charge; one still waiting
//                     for the terminal lock never starts
//   connect_ahead()   a link arrived: the terminal connects while the page
//                     fetches the charge; the payment or refund that then
//                     waits for this connection takes its failure as its own
//                     instead of trying again
//
// Threads: pay, refund, record, record_due, reconcile_open, resolve_doubt and
// connect_ahead run on the blocking pool (they wait for the terminal, the
// network and the disk); status, today and acknowledge_journal_problem read
// or write the journal (the disk), so they too run on the pool, never on the
// window's thread; cancel and busy answer at once on any thread. The
// live-operation mutex is never held across the terminal lock, the journal
// or the network. A settle and the operation after it hold the same terminal
// lock, so no sale slips in between. `on_change` runs on whichever thread
// changed something.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "core/payment_method.hpp"
#include "base/result.hpp"
#include "journal/sale_journal.hpp"
#include "session/charge_path.hpp"
#include "terminal/terminal_slot.hpp"

namespace session { class SessionStore; }
namespace money::settle { struct LastRecord; }

namespace money {

// A payment as the shell asks it: every field from the charge the shell
// itself fetched from billing (commands/money_commands.cpp), the id in
// its normal form (session/charge_path.hpp).
struct SaleRequest {
  std::string charge_id;
  std::int64_t amount = 0;
  std::string user_reference;  // bounded (session::kLongestReference)
  core::PaymentMethod method = core::PaymentMethod::Credit;
  std::uint32_t installments = 1;
  std::string label;  // the charge named for a person (session::kLongestLabel)
};

// Backoff of the recording retries: 5 s, doubling, at most 5 minutes.
inline constexpr std::int64_t kFirstRetryMs = 5'000;
inline constexpr std::int64_t kLongestRetryMs = 300'000;
std::int64_t retry_delay_ms(int attempts);

using session::charge_path;

// The longest transaction code an operator may type in.
inline constexpr std::size_t kLongestTypedCode = 32;

class MoneyDesk {
 public:
  MoneyDesk(std::filesystem::path data_dir, std::filesystem::path sdk_dir,
            std::shared_ptr<terminal::TerminalSlot> slot,
            std::shared_ptr<journal::SaleJournal> journal,
            std::shared_ptr<session::SessionStore> session);

  // Set once, before any other call.
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

  // The TerminalOutcome of the payment, with "recovered": true when the sale
  // was found (journal or the terminal's last record) rather than made now,
  // "in_doubt": true on a failed outcome whose sale the terminal could not
  // confirm or rule out, and "cancelled": true on a failed outcome the
  // operator's cancel reached. Fails with a text when nothing was asked of
  // the terminal.
  base::Result<base::Json> pay(const SaleRequest& request);

  // The refund's TransactionResult with "recovered", or a text.
  base::Result<base::Json> refund(const std::string& charge_id,
                                  const std::string& transaction_code);

  // Stops the operation of `charge_id` (empty: whichever runs).
  void cancel(const std::string& charge_id);

  // Records the charge's approved sale (or refund) in billing now: the
  // billing answer, or its error text (the entry then waits for a retry).
  base::Result<base::Json> record(const std::string& charge_id, journal::Kind kind);

  // Records every approved entry that is due (`force`: every one now).
  // Returns at once when another pass runs.
  void record_due(bool force);

  // Settles the entries in doubt against the terminal's last record, when a
  // terminal port is configured and no operation runs. Entries the terminal
  // cannot decide stay for the operator.
  void reconcile_open();

  // Connects the terminal unless it is connected, no port is configured or
  // an operation runs. Charges nothing and asks the terminal nothing else.
  void connect_ahead();

  // True while a payment or refund runs (never blocks).
  bool busy() const;

  // {"busy": {"charge_id", "action", "on_terminal", "terminal_answered"} | null,
  //  ("terminal_answered" false while the operation's request waits for the
  //   terminal's first byte: a terminal not answering at all, not a customer
  //   at the card prompt),
  //  "awaiting_recording": N, "in_doubt": N,
  //  "open": [{"id", "charge_id", "action", "status", "amount", "method",
  //            "installments", "started_at", "note"}],
  //  "journal_problem": null | {"text", "kind", "acknowledge", "set_aside_open",
//                             "set_aside_unread"}  (desk_status.cpp)}
  base::Json status() const;

  // The day's list and totals (desk_day.cpp, day_report.hpp): `day`
  // "YYYY-MM-DD" (a local day; empty: today, with every entry still open)
  // ─► {"day", "entries", "totals", "journal_problem", "earliest_day"};
  // a text when the day is not one or the journal cannot be read.
  base::Result<base::Json> today(const std::string& day = {}) const;

  // The operator's answer to an entry in doubt, after the settle of
  // reconcile_open (the terminal may still tell). A sale: `charged` ("The
  // customer was charged") with the code on the receipt (required; letters,
  // digits, '-', '_', at most kLongestTypedCode) approves and records it
  // (complete); not charged closes it. A refund: `charged` ("The refund was
  // made") approves it, with the refund's code when given, and records it as
  // refunded (refund-external); not charged ("The refund was not made")
  // closes it and the sale can be refunded again. The entry, as today()
  // shows it; a text when it is unknown, an operation runs, the code is
  // refused (a refund's, another entry's, or one the terminal's last record
  // shows with another reference), or it is no longer in doubt (the text
  // names what it became: texts::no_longer_in_doubt).
  base::Result<base::Json> resolve_doubt(const std::string& entry_id, bool charged,
                                         const std::string& transaction_code);

  // The operator has read that the journal could not be read: payments and
  // refunds go on. Answers status().
  base::Json acknowledge_journal_problem();

  journal::SaleJournal& journal() { return *journal_; }

 private:
  struct Live;
  class LiveOperation;

  base::Result<base::Json> pay_work(const SaleRequest& request, Live& live);
  base::Result<base::Json> refund_work(const std::string& charge_id,
                                       const std::string& transaction_code, Live& live);
  // Fails unless `code` is the sale of `charge_id`, as the journal or billing
  // holds it.
  base::Status check_refund_tie(const std::string& charge_id, const std::string& code);
  base::Result<base::Json> record_entry(const journal::Entry& entry);
  // The problem text that stops the money before anything is read, if any:
  // only one that waits for the operator or support (desk_status.cpp).
  std::optional<std::string> journal_stop() const;
  std::string operator_name() const;
  bool cancelled(const Live& live) const;
  // reconcile_open's work: the terminal's record it read (nullopt when it
  // did not ask: busy, no port, nothing in doubt, not connected), or the
  // journal's text when it could not be read or written.
  base::Result<std::optional<settle::LastRecord>> settle_open();
  // The operator's typed code for `entry`, against the journal and the
  // terminal's last record `last`.
  base::Status check_typed_code(const journal::Entry& entry, const std::string& code,
                                const std::optional<settle::LastRecord>& last) const;
  // Marks the operation as on the terminal unless cancelled; clears the SDK's
  // cancel flag for it. False when it was cancelled.
  bool start_on_terminal(Live& live);
  void changed() const;
  // The connection an operation that asked for the slot at `asked` needs:
  // the failure of a connect_ahead that ended while it waited, or
  // ensure_connected.
  base::Result<std::string> connect(terminal::TerminalSlot::Guard& guard,
                                    std::chrono::steady_clock::time_point asked);

  std::filesystem::path data_dir_;
  std::filesystem::path sdk_dir_;
  std::shared_ptr<terminal::TerminalSlot> slot_;
  std::shared_ptr<journal::SaleJournal> journal_;
  std::shared_ptr<session::SessionStore> session_;
  std::function<void()> listener_;

  mutable std::mutex live_mutex_;
  std::shared_ptr<Live> live_;  // guarded by live_mutex_
  std::atomic<bool> outbox_running_{false};

  // connect_ahead's last failure, for the operation that waited for it.
  struct AheadFailure {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };
  std::atomic<bool> ahead_running_{false};
  std::mutex ahead_mutex_;
  std::optional<AheadFailure> ahead_failure_;  // guarded by ahead_mutex_
};

}  // namespace money
