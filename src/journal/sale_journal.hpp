#pragma once
// The sale journal: what the shell knows of every sale and refund it asked
// the card terminal for, kept in sales-journal.json in the data folder so
// that nothing moving money is forgotten by a crash, a kill or a quit.
//
//   terminal_pay / terminal_refund (pool thread)
//     begin(entry)            written BEFORE the SDK is asked     status asked
//     SDK answer ─► update    approved (sale made, refund made)   status approved
//                             or no sale (declined, failed and the
//                             terminal's last sale says so)       status no_sale
//     billing record ─► update                                    status recorded
//
// "asked" left behind (kill, lost answer, terminal unreachable) is an entry
// in doubt: the next attempt, the next start or the operator resolves it
// from the terminal's last-sale record (journal/reconcile.hpp). "approved"
// entries wait for recording (the outbox retries them). Closed entries
// (recorded, no_sale) are kept as a bounded history: they tell which
// transaction codes already belong to a charge.
//
// No token or secret is ever written here. The file is replaced whole, owner
// only, through a temporary and a rename (platform/file_write.hpp), so a kill
// at any point leaves the old or the new journal, never a mix.
//
// Threads: every method may be called from any thread; one mutex guards the
// entries and is held across the file write, so writes never interleave.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace journal {

enum class Kind { Sale, Refund };
enum class Status { Asked, Approved, Recorded, NoSale };

std::string kind_name(Kind kind);
std::string status_name(Status status);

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

  bool open() const { return status == Status::Asked || status == Status::Approved; }
  // The transaction code billing gets: the sale's, or the refund's (the
  // charge id when the terminal's answer carried none).
  std::string transaction_code() const;

  base::Json to_json() const;
  static std::optional<Entry> from_json(const base::Json& json);
};

struct Counts {
  int awaiting_recording = 0;  // approved, not yet recorded
  int in_doubt = 0;            // asked, with no operation running for it
};

inline constexpr const char* kFileName = "sales-journal.json";
inline constexpr std::size_t kClosedHistory = 200;  // closed entries kept

class SaleJournal {
 public:
  // Reads the journal of `data_dir` (missing: empty). An unreadable file is
  // moved aside as sales-journal.json.unreadable-<ms> and never overwritten;
  // one that can be neither read nor moved aside (another program holds it)
  // is tried again at each write, which fails until then.
  static std::shared_ptr<SaleJournal> open(const std::filesystem::path& data_dir);

  // Writes `entry` (id, started_at and status set here) before anything is
  // asked of the terminal; fails, changing nothing, when it cannot be written.
  base::Result<Entry> begin(Entry entry);

  // Changes one entry and writes the journal. The change stays in memory
  // even when the write fails (the next write carries it); the error is
  // returned so the caller can say so.
  base::Status update(const std::string& id, const std::function<void(Entry&)>& change);

  // Offers every entry to `change` and writes the journal once when it
  // changed any (it answers true for those it changed).
  base::Status update_each(const std::function<bool(Entry&)>& change);

  std::optional<Entry> find(const std::string& id) const;
  std::vector<Entry> entries() const;  // oldest first
  // The newest entry of `kind` for a charge.
  std::optional<Entry> latest(const std::string& charge_id, Kind kind) const;

  // `live` is the entry an operation is working on right now (not in doubt).
  Counts counts(const std::string& live = {}) const;

  // Every entry started at or after `from_ms` and every open one, newest first.
  std::vector<Entry> since(std::int64_t from_ms) const;

  // Why the money must stop: the journal could not be read (the file kept
  // aside is named) or cannot be used. Empty when all is well.
  struct Problem {
    std::string text;
    std::filesystem::path kept_aside;  // empty when nothing was set aside
  };
  std::optional<Problem> problem() const;
  // The operator has read the problem of an unreadable journal: the money
  // goes on with the journal as it is now.
  void acknowledge_problem();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit SaleJournal(std::filesystem::path path);
  base::Status write_locked();  // with mutex_ held
  void prune_locked();
  // Reads the file into entries_ (before those already there), or moves an
  // unreadable one aside; the error when it could do neither.
  base::Status load_locked();

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t counter_ = 0;
  bool loaded_ = false;  // the file was read, moved aside, or absent
  std::optional<Problem> problem_;
};

// Unix milliseconds from the system clock.
std::int64_t now_ms();

// The journal file's text for a list of entries, and back. Parsing refuses
// anything but the written shape.
std::string serialize(const std::vector<Entry>& entries);
std::optional<std::vector<Entry>> parse(const std::string& text);

}  // namespace journal
