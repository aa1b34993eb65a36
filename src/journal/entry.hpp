#pragma once
// One entry of the sale journal: what the shell knows of one sale or refund
// it asked the card terminal for (journal/sale_journal.hpp keeps them,
// journal/journal_db.hpp stores them, journal/reconcile.hpp judges them).
//
// Threads: values; the functions are pure (now_ms reads the system clock).
#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace journal {

enum class Kind { Sale, Refund };
enum class Status { Asked, Approved, Recorded, NoSale };

std::string kind_name(Kind kind);
std::string status_name(Status status);
// The names back; nullopt for a name no version of this program writes.
std::optional<Kind> kind_from(const std::string& name);
std::optional<Status> status_from(const std::string& name);

struct Entry {
  std::string id;  // unique within the journal
  Kind kind = Kind::Sale;
  std::string charge_id;
  std::string org_id;  // billing organisation and mode at the time of the attempt;
  std::string mode;    // the record goes to the same place
  std::int64_t amount = 0;       // sale: minor units as sent to the terminal
  std::string user_reference;    // sale: as the page gave it (the SDK gets 10 bytes)
  std::string method;            // sale: "credit", "debit", "voucher"
  std::uint32_t installments = 1;
  std::string sale_code;         // refund: transaction code of the sale refunded
  std::int64_t started_at = 0;   // unix ms, just before the SDK was asked
  std::int64_t answered_at = 0;  // unix ms of the answer that decided the status
  Status status = Status::Asked;
  bool recovered = false;  // approved from the terminal's last-sale record, not its answer
  base::Json result = base::Json::object();  // the SDK's decoded record for approved
  std::string note;  // the last problem: why in doubt, why recording failed
  // The terminal's last approved record read just before it was asked: its
  // transaction code, "" when the terminal had none; nullopt for entries
  // written before this was kept (they are never judged by it).
  std::optional<std::string> predecessor;
  std::string resolved_by;       // the operator who settled a doubt by hand
  std::int64_t resolved_at = 0;  // unix ms of that, 0: not settled by hand
  int record_attempts = 0;
  std::int64_t next_record_at = 0;  // unix ms; 0: at once
  // The charge named for a person: its description, else its first item's
  // name, else the customer; clipped (kLabelLimit bytes).
  std::string label;
  // The user reference as the terminal has it (core/sdk_reference.hpp):
  // begin() fills it from user_reference when empty.
  std::string terminal_reference;
  // The terminal connection the operation ran on (a new id at every
  // (re)connection of the SDK; "" unknown).
  std::string terminal_connection;

  bool open() const { return status == Status::Asked || status == Status::Approved; }
  // The transaction code billing gets: the sale's, or the refund's (the
  // charge id when the terminal's answer carried none).
  std::string transaction_code() const;

  // An entry of the old journal file (read for the import only).
  static std::optional<Entry> from_json(const base::Json& json);
};

// The longest label kept (bytes, cut on a character boundary).
inline constexpr std::size_t kLabelLimit = 200;

// Unix milliseconds from the system clock: the entries' times.
std::int64_t now_ms();

// The reference the terminal holds for `entry`: terminal_reference, or the
// one its user_reference gives (an entry written before it was kept).
std::string terminal_reference_of(const Entry& entry);

}  // namespace journal
